// Statement import: parsing, page layouts for manual mapping, uploads.
import { post, replyText, send } from "./http";
import type { ParseResponse, PdfLayoutResponse } from "./records.generated";
import type { InteractiveMappingRequest } from "./types";

// Where the service stored the uploaded copy.
export interface UploadReply {
  file_path: string;
}

export function parseStatement(
  filePath: string,
  authToken: string | null,
  pdfPassword?: string | null,
): Promise<ParseResponse> {
  return post("/parse", {
    file_path: filePath,
    auth_token: authToken ?? null,
    pdf_password: pdfPassword ?? null,
  });
}

// Pages counted from 1, both ends included; without a range the service sends the first ones.
export interface PageRange {
  first_page: number;
  last_page: number;
}

export function getLayout(filePath: string, range?: PageRange): Promise<PdfLayoutResponse> {
  return post("/get-layout", { file_path: filePath, ...range });
}

export function parseInteractive(mapping: InteractiveMappingRequest, authToken: string | null): Promise<ParseResponse> {
  return post("/parse-interactive", { ...mapping, auth_token: authToken ?? null });
}

// Stores a copy of a file the browser holds and answers the copy's path.
export async function uploadFile(file: Blob, fileName?: string): Promise<UploadReply> {
  const form = new FormData();
  if (fileName !== undefined) form.append("file", file, fileName);
  else form.append("file", file);
  const res = await send("POST", "/upload", { form });
  if (!res.ok) {
    throw new Error(`Upload failed (${res.status}): ${await replyText(res, "Unknown error")}`);
  }
  return (await res.json()) as UploadReply;
}
