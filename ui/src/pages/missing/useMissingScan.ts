// The detection run over the case's statements: on opening, whenever the
// number of statements changes and on request; and the user's answer on a
// family transfer, kept with the result and remembered for the case.
import { useCallback, useEffect, useRef, useState } from "react";
import { validateFamily } from "../../api/missing";
import type { FamilyTransferEntry, MissingStatementResult } from "../../api/types";
import { useCaseStore } from "../../store/caseStore";
import { errorText } from "../cases/texts";
import { decideLocally, rememberDecisions } from "../../store/familyDecisions";

export function useMissingScan(count: number, caseId: string | null) {
  const [scanning, setScanning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const requestNo = useRef(0);

  const scan = useCallback(async () => {
    if (useCaseStore.getState().allStatements.length === 0) return;
    const mine = ++requestNo.current;
    setScanning(true);
    setError(null);
    try {
      await useCaseStore.getState().runMissingDetection();
    } catch (err) {
      if (mine !== requestNo.current) return;
      console.warn("Missing statement detection error:", err);
      setError(errorText(err, "Detection failed"));
    } finally {
      if (mine === requestNo.current) setScanning(false);
    }
  }, []);

  // The timer lets a mount that is undone at once (development's double
  // mount) send nothing.
  useEffect(() => {
    if (count === 0) return;
    const timer = setTimeout(() => void scan(), 0);
    return () => clearTimeout(timer);
  }, [count, scan]);

  const decide = async (f: FamilyTransferEntry, validated: boolean) => {
    const held = useCaseStore.getState().missingResult;
    if (!held) return;
    let next: MissingStatementResult;
    try {
      next = await validateFamily(held, { iban: f.iban, counterparty_name: f.counterparty_name, validated });
    } catch {
      next = decideLocally(held, f.counterparty_name, validated);
    }
    useCaseStore.getState().setMissingResult(next);
    if (caseId) rememberDecisions(caseId, next.family_transfers);
  };

  return { scanning, error, scan, decide };
}
