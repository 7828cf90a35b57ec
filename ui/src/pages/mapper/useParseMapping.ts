// Parsing the document with the user's mapping: on success the statement
// joins the case and its import entry is done and reviewed.
import { useState } from "react";
import { parseInteractive } from "../../api/parse";
import { useIdentity } from "../../identity/IdentityProvider";
import { periodLabel } from "../../lib/period";
import { useCaseStore } from "../../store/caseStore";
import { errorText } from "../cases/texts";
import { mappingRequest, type Mapping } from "./mapper";

export function useParseMapping(onParsed: () => void) {
  const { getIdToken } = useIdentity();
  const [parsing, setParsing] = useState(false);
  const [parseError, setParseError] = useState<string | null>(null);

  const parse = async (filePath: string, offset: number, mapping: Mapping) => {
    setParsing(true);
    setParseError(null);
    try {
      const token = await getIdToken();
      const reply = await parseInteractive(mappingRequest(filePath, offset, mapping), token);
      if (!reply.statement || !reply.verification) throw new Error("Parsing returned no valid statement data.");
      const store = useCaseStore.getState();
      store.setStatement(reply.statement, reply.verification);
      store.updateQueueItem(filePath, {
        status: "done",
        statement: reply.statement,
        verification: reply.verification,
        txnCount: reply.statement.transactions.length,
        period: periodLabel(reply.statement.period_start, reply.statement.period_end),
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
