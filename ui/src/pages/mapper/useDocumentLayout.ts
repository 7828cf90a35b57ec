// The document being mapped: its first pages as the service laid them out,
// then more pages on request.
import { useEffect, useState } from "react";
import { getLayout } from "../../api/parse";
import type { PdfLayoutResponse, PdfWord } from "../../api/types";
import { errorText } from "../cases/texts";
import { highlightWord, nextPages } from "./mapper";

export function useDocumentLayout(filePath: string | null, onLoaded: (layout: PdfLayoutResponse) => void) {
  const [layout, setLayout] = useState<PdfLayoutResponse | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [highlight, setHighlight] = useState<PdfWord | null>(null);
  const [loadingMore, setLoadingMore] = useState(false);
  const [moreError, setMoreError] = useState<string | null>(null);

  useEffect(() => {
    if (!filePath) return;
    let live = true;
    getLayout(filePath).then(
      (reply) => {
        if (!live) return;
        if (reply.error) {
          setLoadError(reply.error);
          return;
        }
        setLayout(reply);
        setHighlight(highlightWord(reply.pages));
        onLoaded(reply);
      },
      (err) => live && setLoadError(errorText(err, "Unknown error")),
    );
    return () => {
      live = false;
    };
  }, [filePath, onLoaded]);

  const next = layout ? nextPages(layout.pages, layout.page_count) : null;
  const showMore = async () => {
    if (!next || !filePath) return;
    setLoadingMore(true);
    setMoreError(null);
    try {
      const reply = await getLayout(filePath, next);
      if (reply.error) throw new Error(reply.error);
      setLayout((l) => (l ? { ...l, pages: [...l.pages, ...reply.pages], page_count: reply.page_count } : l));
    } catch (err) {
      setMoreError(errorText(err, "Unknown error"));
    } finally {
      setLoadingMore(false);
    }
  };

  return { layout, loadError, highlight, next, showMore, loadingMore, moreError };
}
