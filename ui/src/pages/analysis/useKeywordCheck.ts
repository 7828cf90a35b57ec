// Whether the service would refuse the editor's keyword as too general to be a
// rule, asked a moment after the typing stops. Null while no answer for the
// keyword as it now stands has come (or none could be had): the editor then
// promises nothing about other transactions.
import { useEffect, useState } from "react";
import { checkKeyword } from "../../api/categorise";

// Long enough that a typed word is asked about once, short enough to follow the typing.
const ASK_AFTER_MS = 200;

export function useKeywordCheck(keyword: string): { tooGeneral: boolean } | null {
  const asked = keyword.trim();
  const [answer, setAnswer] = useState<{ keyword: string; tooGeneral: boolean } | null>(null);

  useEffect(() => {
    if (asked === "") return;
    let current = true;
    const timer = setTimeout(() => {
      checkKeyword(asked).then(
        (reply) => {
          if (current) setAnswer({ keyword: asked, tooGeneral: reply.too_general });
        },
        () => {
          if (current) setAnswer(null);
        },
      );
    }, ASK_AFTER_MS);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [asked]);

  return answer && answer.keyword === asked ? { tooGeneral: answer.tooGeneral } : null;
}
