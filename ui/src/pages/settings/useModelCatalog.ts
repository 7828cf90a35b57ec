// The local models as the service offers them: the catalogue read on opening,
// the switch's progress asked while it runs, and the switch to a listed model
// or to a model file picked from disk.
import { useCallback, useEffect, useRef, useState } from "react";
import * as api from "../../api";
import type { ModelCatalogStatus, ModelStatus } from "../../api/types";
import { isInsideShell, MODEL_FILTER, openDialog } from "../../lib/shellBridge";
import { errorText } from "../cases/texts";

const POLL_MS = 2000;

export const busy = (s: ModelStatus | undefined) => s?.state === "downloading" || s?.state === "checking";

export function useModelCatalog() {
  const [catalog, setCatalog] = useState<ModelCatalogStatus | null>(null);
  const [status, setStatus] = useState<ModelStatus | null>(null);
  const [pending, setPending] = useState<string | null>(null);
  const [confirming, setConfirming] = useState<string | null>(null);
  const [customBusy, setCustomBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const live = useRef(true);

  const reload = useCallback(
    () =>
      api.getModelCatalog().then(
        (c) => {
          if (!live.current) return;
          setCatalog(c);
          setStatus(c.status);
        },
        () => {
          // the section stays without cards
        },
      ),
    [],
  );

  useEffect(() => {
    live.current = true;
    void reload();
    return () => {
      live.current = false;
    };
  }, [reload]);

  // While a download or check runs, the status is asked every two seconds.
  useEffect(() => {
    if (!busy(status ?? undefined)) return;
    const timer = setTimeout(async () => {
      try {
        const s = await api.getModelStatus();
        if (!live.current) return;
        setStatus(s);
        if (!busy(s)) {
          setPending(null);
          if (s.state !== "ready") setError(s.error || "Model switch failed.");
          void reload();
        }
      } catch {
        setStatus((prev) => (prev ? { ...prev } : prev));
      }
    }, POLL_MS);
    return () => clearTimeout(timer);
  }, [status, reload]);

  const switchTo = async (id: string) => {
    setConfirming(null);
    setPending(id);
    setError(null);
    try {
      const reply = await api.selectModel(id);
      if (reply.ok === false) {
        setError(reply.error || "Couldn't start the model switch.");
        setPending(null);
        return;
      }
      setStatus(reply);
      if (reply.state === "ready") {
        setPending(null);
        void reload();
      }
    } catch (err) {
      setError(errorText(err, "Couldn't start the model switch."));
      setPending(null);
    }
  };

  const chooseCustom = async () => {
    if (!isInsideShell()) return;
    const picked = await openDialog({ multiple: false, filters: [MODEL_FILTER] });
    const path = Array.isArray(picked) ? picked[0] : picked;
    if (!path) return;
    setCustomBusy(true);
    setError(null);
    try {
      const reply = await api.selectCustomModel(path);
      if (reply.ok === false) setError(reply.error || "Couldn't load that model file.");
    } catch (err) {
      setError(errorText(err, "Couldn't load that model file."));
    } finally {
      setCustomBusy(false);
      void reload();
    }
  };

  return { catalog, status, pending, confirming, setConfirming, customBusy, error, switchTo, chooseCustom };
}

export type ModelCatalogState = ReturnType<typeof useModelCatalog>;
