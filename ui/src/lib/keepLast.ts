// The last result of a computation over the case, kept for the same inputs (the store's
// records, compared by identity: a change makes new ones), so a page opened again, or drawn
// again, does not work it out again over every line.
export function keepLast<A extends unknown[], R>(compute: (...args: A) => R): (...args: A) => R {
  let last: { args: A; result: R } | null = null;
  return (...args: A) => {
    if (last && last.args.length === args.length && last.args.every((a, i) => Object.is(a, args[i])))
      return last.result;
    const result = compute(...args);
    last = { args, result };
    return result;
  };
}
