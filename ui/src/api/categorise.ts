// Categorisation, learnt corrections and keyword rules.
import { get, post } from "./http";
import { communitySyncAllowed } from "./settings";
import type { Transaction } from "./records.generated";
import type { Statement } from "./types";

// Also the reply of a failed categorisation: the statement's transactions as
// they came, every count 0 and the failure's text.
export interface CategoriseReply {
  transactions: Transaction[];
  categorised_count: number;
  rule_count: number;
  cached_count: number;
  uncategorised_count: number;
  // Sorted, without repeats.
  unknown_merchants: string[];
  error: string | null;
}

export function categorise(
  statement: Statement,
  aiConsent = false,
  skipMerchants: string[] = [],
): Promise<CategoriseReply> {
  return post("/categorise", { statement, ai_consent: aiConsent, skip_merchants: skipMerchants });
}

// Each category's label with its subcategories' labels, in the language asked
// for (none when the taxonomy cannot be read).
export type CategoryLabels = Record<string, string[]>;

export function getCategories(): Promise<CategoryLabels> {
  return get("/categorise/categories");
}

export interface Taxonomy {
  categories: TaxonomyEntry[];
}

export function getTaxonomy(): Promise<Taxonomy> {
  return get("/categorise/taxonomy");
}

// Whether a correction or rule change was stored; a failure is false, not an error.
export interface CategoriseDone {
  success: boolean;
  // The typed keyword was too general to be a rule: none was kept.
  keyword_refused?: boolean;
}

// Whether the store would refuse the keyword as too general to be a rule.
export interface KeywordCheck {
  keyword: string;
  too_general: boolean;
}

export function checkKeyword(keyword: string): Promise<KeywordCheck> {
  return get(`/categorise/keyword-check?keyword=${encodeURIComponent(keyword)}`);
}

export interface CategoryOverride {
  descriptionClean: string;
  category: string;
  subcategory?: string | null;
  // The stored consent when not given.
  allowCommunitySync?: boolean;
  keyword?: string;
  authToken?: string | null;
  counterpartyIban?: string | null;
}

export async function overrideCategory(o: CategoryOverride): Promise<CategoriseDone> {
  return post("/categorise/override", {
    description_clean: o.descriptionClean,
    category: o.category,
    subcategory: o.subcategory ?? null,
    allow_community_sync: o.allowCommunitySync ?? (await communitySyncAllowed()),
    keyword: o.keyword ?? "",
    auth_token: o.authToken ?? null,
    counterparty_iban: o.counterpartyIban ?? null,
  });
}

// Forgets what was learnt for a merchant; naming the category of an exact
// correction removes that correction too, as an undo must.
export function forgetMerchant(
  descriptionClean: string,
  counterpartyIban?: string | null,
  override?: { category: string; subcategory?: string | null },
): Promise<CategoriseDone> {
  return post("/categorise/forget-merchant", {
    description_clean: descriptionClean,
    counterparty_iban: counterpartyIban ?? null,
    override_category: override?.category,
    override_subcategory: override ? (override.subcategory ?? null) : undefined,
  });
}

export interface TaxonomyEntry {
  key: string;
  label: string;
  subcategories: Array<{ key: string; label: string }>;
  // A category a credit can never take: the categoriser files such a credit as a transfer.
  outward_only: boolean;
  // A category a debit can never take: the categoriser files such a debit as a transfer.
  inward_only: boolean;
}

export interface KeywordRule {
  keyword: string;
  category: string;
  subcategory: string;
  // A payment-mechanism word the keyword layer never applies.
  skipped_legacy: boolean;
}

// A listing that failed answers no rules and the failure's text.
export interface KeywordRules {
  rules: KeywordRule[];
  error?: string;
}

export function getKeywordRules(): Promise<KeywordRules> {
  return get("/categorise/keyword-rules");
}

export function deleteKeywordRule(keyword: string): Promise<CategoriseDone> {
  return post("/categorise/keyword-rules/delete", { keyword });
}

export function updateKeywordRule(
  keyword: string,
  category: string,
  subcategory: string | null,
): Promise<CategoriseDone> {
  return post("/categorise/keyword-rules/update", { keyword, category, subcategory });
}
