import { describe, expect, it } from "vitest";
import { categoryChoices } from "./useKeywordRules";

describe("the categories offered when a rule's category is changed", () => {
  const known = { Groceries: ["Supermarket"], Pets: [], Housing: ["Rent"] };
  it.each([
    ["the service's list not read yet: the rule's own only", null, "Pets", ["Pets"]],
    ["the rule's own among them: once, in order", known, "Pets", ["Groceries", "Housing", "Pets"]],
    ["the rule's own no longer known: still offered", known, "Legacy", ["Groceries", "Housing", "Legacy", "Pets"]],
  ] as const)("%s", (_, choices, current, expected) => {
    expect(categoryChoices(choices, current)).toEqual(expected);
  });
});
