// Parsing the document with the user's mapping: on success the statement
// joins the case and its import entry is done and reviewed.
import { useState } from "react";
import { parseInteractive } from "../../api/parse";
import { useIdentity } from "../../identity/IdentityProvider";
import { periodLabel } from "../../lib/period";
import { useCaseStore } from "../../store/caseStore";
import { errorText } from "../cases/texts";
import { mappingRequest, type Mapping } from "./mapper";
import { clearRefused, intoCase } from "../home/importQueue";
import type { WorkspaceAccount } from "../../api/types";

// The account of the card the file was dropped on.
function cardOf(filePath: string): WorkspaceAccount | null {
  const { fileQueue, activeEntity } = useCaseStore.getState();
  const accountId = fileQueue.find((q) => q.path === filePath)?.accountId;
  return activeEntity?.accounts.find((a) => a.id === accountId) ?? null;
}

// The card's number and holder, which the service reads where the page maps
// none: the number also gives the statement's currency where the page prints
// none.
function accountFields(account: WorkspaceAccount | null) {
  if (!account) return {};
  const given = (v: string) => (v.trim() ? v.trim() : null);
  return { account_number: given(account.accountNumber), account_holder: given(account.accountHolder) };
}

export function useParseMapping(onParsed: () => void) {
  const { getIdToken } = useIdentity();
  const [parsing, setParsing] = useState(false);
  const [parseError, setParseError] = useState<string | null>(null);

  const parse = async (filePath: string, offset: number, mapping: Mapping) => {
    setParsing(true);
    setParseError(null);
    try {
      const token = await getIdToken();
      const account = cardOf(filePath);
      const request = { ...mappingRequest(filePath, offset, mapping), ...accountFields(account) };
      const reply = await parseInteractive(request, token);
      if (!reply.statement || !reply.verification) throw new Error("Parsing returned no valid statement data.");
      const store = useCaseStore.getState();
      // Saved on the card it was dropped on, with that account's data, its
      // rows numbered across the case like every other import.
      const statement = account ? intoCase(reply.statement, account.id, filePath) : reply.statement;
      const name = store.fileQueue.find((q) => q.path === filePath)?.name;
      if (account && name) clearRefused(account.id, name);
      store.setStatement(statement, reply.verification);
      store.updateQueueItem(filePath, {
        status: "done",
        statement,
        verification: reply.verification,
        txnCount: statement.transactions.length,
        period: periodLabel(statement.period_start, statement.period_end),
        reviewed: true,
        error: undefined,
        errorCode: undefined,
        manualMappingRequired: false,
      });
      onParsed();
    } catch (err) {
      setParseError(`Couldn't parse with this mapping: ${errorText(err, "Unknown error")}`);
    } finally {
      setParsing(false);
    }
  };

  return { parse, parsing, parseError };
}
