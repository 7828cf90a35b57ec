import { useCallback, useEffect, useRef } from "react";
import { uploadFile } from "../../api/parse";
import type { ParseResponse } from "../../api/types";
import { useIdentity } from "../../identity/IdentityProvider";
import { useCaseStore, type ImportQueueItem } from "../../store/caseStore";
import type { AccountAnswer, AccountQuestion } from "./accountMatch";
import { appendToQueue, baseName, isPdfName, runPass, type PassDeps } from "./importQueue";
import { sendEarly } from "./parseAhead";
import type { PasswordRequest } from "./PasswordPrompt";
import { useAnswer } from "./useAnswer";

// The files already given their one more parse since the window opened: going
// back to Home does not read an unchanged refused file again.
const repeatedInWindow = new Set<string>();

// One pass at a time over the queue; entries added while a pass ran get a pass
// of their own.
function usePasses(deps: () => PassDeps) {
  const running = useRef(false);
  return useCallback(
    async (queue: ImportQueueItem[]) => {
      if (running.current) return;
      running.current = true;
      try {
        let pass = queue;
        // Entries added while a pass ran get a pass of their own.
        for (;;) {
          await runPass(pass, deps());
          pass = useCaseStore.getState().fileQueue;
          if (!pass.some((q) => q.status === "pending")) break;
        }
        // Parses sent early for entries removed before their turn.
        deps().sentEarly?.clear();
      } finally {
        running.current = false;
      }
    },
    [deps],
  );
}

// A new pass whenever the queue gains pending entries, and one more parse for a
// file that asked for manual mapping.
function useQueueWatch(processQueue: (queue: ImportQueueItem[]) => Promise<void>) {
  // The queue is watched through the store, not through this page's state: the
  // page need not draw again for each step of an import.
  useEffect(() => {
    const check = (fileQueue: ImportQueueItem[]) => {
      const again = fileQueue.filter(
        (q) => q.status === "error" && q.manualMappingRequired && !repeatedInWindow.has(q.path),
      );
      if (again.length > 0) {
        for (const q of again) repeatedInWindow.add(q.path);
        const paths = new Set(again.map((q) => q.path));
        const next = fileQueue.map((q) =>
          paths.has(q.path) ? { ...q, status: "pending" as const, error: undefined, errorCode: undefined } : q,
        );
        useCaseStore.getState().setFileQueue(next);
        void processQueue(next);
        return;
      }
      if (fileQueue.some((q) => q.status === "pending")) void processQueue(fileQueue);
    };
    check(useCaseStore.getState().fileQueue);
    return useCaseStore.subscribe((state, previous) => {
      if (state.fileQueue !== previous.fileQueue) check(state.fileQueue);
    });
  }, [processQueue]);
}

// The Home page's side of the queue: the questions a pass asks the user, its
// passes (usePasses, useQueueWatch) and the files dropped on a card.
export function useImportQueue() {
  const { getIdToken } = useIdentity();
  const {
    question: accountQuestion,
    ask: askAccount,
    answer: answerAccount,
  } = useAnswer<AccountQuestion, AccountAnswer>();
  const {
    question: passwordRequest,
    ask: askPasswordRequest,
    answer: answerPassword,
  } = useAnswer<PasswordRequest, string | null>();
  const askPassword = useCallback(
    (fileName: string, error?: string) => askPasswordRequest({ fileName, error }),
    [askPasswordRequest],
  );

  const sentEarly = useRef(new Map<string, Promise<ParseResponse>>());
  const deps = useCallback(
    (): PassDeps => ({ getIdToken, askPassword, askAccount, sentEarly: sentEarly.current }),
    [getIdToken, askPassword, askAccount],
  );

  const processQueue = usePasses(deps);

  // The first new file's parse leaves before the new rows are drawn.
  const add = useCallback(
    (accountId: string, files: Array<{ path: string; name: string }>) => {
      const known = new Set(useCaseStore.getState().fileQueue.map((q) => q.path));
      const first = files.find((f) => !known.has(f.path));
      if (first) sendEarly(first.path, deps());
      if (appendToQueue(accountId, files)) void processQueue(useCaseStore.getState().fileQueue);
    },
    [deps, processQueue],
  );

  useQueueWatch(processQueue);

  const addPaths = useCallback(
    (accountId: string, paths: string[]) => {
      add(
        accountId,
        paths.filter((p) => p !== "" && isPdfName(p)).map((p) => ({ path: p, name: baseName(p) })),
      );
    },
    [add],
  );

  // Outside the shell the page holds only File objects: each goes to the
  // service as a copy whose path the queue then uses.
  const addFiles = useCallback(
    async (accountId: string, files: File[]) => {
      const uploaded: Array<{ path: string; name: string }> = [];
      for (const file of files) {
        if (!isPdfName(file.name)) continue;
        try {
          const { file_path } = await uploadFile(file, file.name);
          uploaded.push({ path: file_path, name: file.name });
        } catch (err) {
          console.error("Failed upload", err);
        }
      }
      add(accountId, uploaded);
    },
    [add],
  );

  return { passwordRequest, answerPassword, accountQuestion, answerAccount, addPaths, addFiles };
}
