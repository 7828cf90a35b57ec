import { useCallback, useEffect, useState } from "react";
import { useNavigateTo } from "../../app/navigation";
import { ArrowLeft } from "lucide-react";
import type { BoundingBox, PdfLayoutResponse, PdfPageLayout } from "../../api/types";
import { PageHeader } from "../../app/PageHeader";
import { useCaseStore } from "../../store/caseStore";
import { Alert, Button, Spinner } from "../../ui";
import { canParse, fieldsFor, previewText, ZOOM_START, type FirstRow } from "./mapper";
import { FieldList } from "./FieldList";
import { MapperFooter } from "./MapperFooter";
import { PagesPane } from "./PagesPane";
import { AlignStep, MapStep } from "./StepPanel";
import { useDocumentLayout } from "./useDocumentLayout";
import { useDrag } from "./useDrag";
import { useFieldActions } from "./useFieldActions";
import { useMapping } from "./useMapping";
import { useParseMapping } from "./useParseMapping";
import "./mapper.css";

function LoadFailed({ error, onBack }: { error: string; onBack: () => void }) {
  return (
    <div className="page">
      <PageHeader title="Map Statement" />
      <main className="page-body">
        <Alert variant="error" title="Failed to load document" action={<Button onClick={onBack}>Go Back</Button>}>
          {error}
        </Alert>
      </main>
    </div>
  );
}

function LoadingDocument() {
  return (
    <div className="page-center stack gap-sm">
      <Spinner size="lg" />
      <span className="muted">Loading document…</span>
    </div>
  );
}

export default function MapperPage() {
  const navigate = useNavigateTo();
  const filePath = useCaseStore((s) => s.selectedFilePath);
  const [offset, setOffset] = useState(0);
  const [zoom, setZoom] = useState(ZOOM_START);
  const [step, setStep] = useState<"align" | "map">("align");
  const [firstRow, setFirstRow] = useState<FirstRow>("debit");
  const [state, dispatch] = useMapping();
  const { mapping, active } = state;
  const onLoaded = useCallback((layout: PdfLayoutResponse) => dispatch({ type: "detected", layout }), [dispatch]);
  const { layout, loadError, highlight, ...pages } = useDocumentLayout(filePath, onLoaded);
  const { drag, pointer, ...pointerOn } = useDrag((page: PdfPageLayout, box: BoundingBox) =>
    dispatch({ type: "drawn", key: active, box, text: previewText(page.words, box, offset) }),
  );
  const { parse, parsing, parseError } = useParseMapping(() => navigate("/"));
  const { actions, cards } = useFieldActions(dispatch);

  useEffect(() => {
    if (!filePath) navigate("/", { replace: true });
  }, [filePath, navigate]);

  const goBack = () => {
    useCaseStore.getState().setSelectedFilePath(null);
    navigate("/");
  };

  if (!filePath) return null;
  if (loadError !== null) return <LoadFailed error={loadError} onBack={goBack} />;
  if (!layout) return <LoadingDocument />;

  const aligning = step === "align";
  const fields = fieldsFor(firstRow);
  const activeSpec = fields.find((f) => f.key === active)!;

  return (
    <div className="page mapper" data-testid="mapper-page">
      <PageHeader
        title="Map Statement"
        left={
          <Button variant="ghost" size="sm" icon={<ArrowLeft size={16} />} onClick={() => navigate(-1)}>
            Back
          </Button>
        }
      />
      <div className="mapper-body">
        <aside className="mapper-side">
          {aligning ? (
            <AlignStep
              offset={offset}
              pagePx={(layout.pages[0]?.height ?? 0) * zoom}
              onOffset={setOffset}
              onConfirm={() => setStep("map")}
            />
          ) : (
            <MapStep offset={offset} onUnlock={() => setStep("align")} />
          )}
          <FieldList
            fields={fields}
            aligning={aligning}
            state={state}
            actions={actions}
            firstRow={firstRow}
            onFirstRow={setFirstRow}
            cards={cards}
          />
        </aside>
        <PagesPane
          layout={layout}
          pages={pages}
          zoom={zoom}
          onZoom={setZoom}
          offset={offset}
          aligning={aligning}
          highlight={highlight}
          mapping={mapping}
          drag={drag}
          onDown={(page, sheet, at) => !aligning && pointerOn.down(page, sheet, zoom, at)}
          onHover={pointerOn.hover}
        />
      </div>
      <MapperFooter
        aligning={aligning}
        activeTitle={activeSpec.title}
        parseError={parseError}
        pointer={pointer}
        zoom={zoom}
        canParse={canParse(mapping, firstRow)}
        parsing={parsing}
        onCancel={() => navigate(-1)}
        onParse={() => void parse(filePath, offset, mapping)}
      />
    </div>
  );
}
