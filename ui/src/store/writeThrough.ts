// Write-throughs that the caller does not wait for go out one after another,
// in the order of the changes: sent side by side, an account could reach the
// service before its case and be refused. A failure is logged.
let writes: Promise<void> = Promise.resolve();

export function later(what: string, write: () => Promise<unknown>): void {
  writes = writes.then(async () => {
    try {
      await write();
    } catch (err) {
      console.error(what, err);
    }
  });
}

// Resolves once every write-through queued so far has been answered; the
// writes that callers wait for go after them.
export function writesSettled(): Promise<void> {
  return writes;
}
