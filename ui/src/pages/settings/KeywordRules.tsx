import { Button, Spinner } from "../../ui";
import { RulesTable } from "./KeywordRuleRows";
import { Section } from "./parts";
import { useKeywordRules } from "./useKeywordRules";

export function KeywordRules() {
  const state = useKeywordRules();
  const { rules, error, bulk, removeIgnored } = state;
  const ignored = (rules ?? []).filter((r) => r.skipped_legacy).length;

  return (
    <Section
      id="keyword-rules"
      title="Category Keyword Rules"
      intro="Rules you created when re-categorising transactions. Any transaction whose description contains all the words of a rule's keyword is automatically assigned that category. Deleting a rule stops future auto-assignment; transactions you categorised manually keep their category."
    >
      {rules === null ? (
        <p className="muted">
          <Spinner size="sm" /> Loading rules…
        </p>
      ) : rules.length === 0 ? (
        <p className="muted">
          No keyword rules yet. Create one from a transaction&apos;s category editor by selecting keywords under
          &quot;Surgical Keyword Selection&quot;.
        </p>
      ) : (
        <>
          {ignored > 0 && (
            <Button variant="danger" size="sm" loading={bulk} onClick={() => void removeIgnored()}>
              Delete {ignored} ignored {ignored === 1 ? "rule" : "rules"}
            </Button>
          )}
          <RulesTable rules={rules} state={state} />
        </>
      )}
      {error && <p className="error-line">{error}</p>}
      <p className="field-help">
        Rules marked <strong>IGNORED</strong> use a generic banking term as their keyword (e.g. a SEPA transfer marker).
        The categoriser skips them to avoid mis-filing unrelated transactions — deleting them is safe.
      </p>
      <p className="field-help">
        Category changes apply to <strong>future</strong> imports immediately; to re-file transactions already imported,
        use the re-categorise button on the Analysis screen.
      </p>
    </Section>
  );
}
