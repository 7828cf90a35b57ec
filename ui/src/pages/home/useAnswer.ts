import { useCallback, useRef, useState } from "react";

// A question the page shows until the user answers it: the one who asked waits
// for the answer, and the question goes away with it.
export function useAnswer<Question, Answer>() {
  const [question, setQuestion] = useState<Question | null>(null);
  const pending = useRef<((answer: Answer) => void) | null>(null);

  const ask = useCallback(
    (asked: Question) =>
      new Promise<Answer>((resolve) => {
        pending.current = resolve;
        setQuestion(asked);
      }),
    [],
  );

  const answer = useCallback((given: Answer) => {
    const resolve = pending.current;
    pending.current = null;
    setQuestion(null);
    resolve?.(given);
  }, []);

  return { question, ask, answer };
}
