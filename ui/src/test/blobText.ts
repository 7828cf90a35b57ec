// The text of a Blob; jsdom's Blob has no text().
export function blobText(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as string);
    reader.onerror = () => reject(reader.error ?? new Error("unreadable body"));
    reader.readAsText(blob);
  });
}
