// Categorisation, learnt corrections and keyword rules.
import { get, post } from "./http";
import { communitySyncAllowed } from "./settings";
import type { JsonObject, Statement } from "./types";

export function categorise(statement: Statement, aiConsent = false, skipMerchants: string[] = []): Promise<JsonObject> {
  return post("/categorise", { statement, ai_consent: aiConsent, skip_merchants: skipMerchants });
}

export function getCategories(): Promise<JsonObject> {
  return get("/categorise/categories");
}

export function getTaxonomy(): Promise<{ categories?: TaxonomyEntry[] }> {
  return get("/categorise/taxonomy");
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

export async function overrideCategory(o: CategoryOverride): Promise<JsonObject> {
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
): Promise<JsonObject> {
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
  outward_only?: boolean;
  // A category a debit can never take: the categoriser files such a debit as a transfer.
  inward_only?: boolean;
}

export function getKeywordRules(): Promise<JsonObject> {
  return get("/categorise/keyword-rules");
}

export function deleteKeywordRule(keyword: string): Promise<JsonObject> {
  return post("/categorise/keyword-rules/delete", { keyword });
}

export function updateKeywordRule(keyword: string, category: string, subcategory: string | null): Promise<JsonObject> {
  return post("/categorise/keyword-rules/update", { keyword, category, subcategory });
}
