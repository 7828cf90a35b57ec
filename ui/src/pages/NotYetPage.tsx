import { ArrowLeft } from "lucide-react";
import { useNavigate } from "react-router";
import { AnalysisNav, SettingsButton } from "../app/AnalysisNav";
import { PageHeader } from "../app/PageHeader";
import { Button, EmptyState } from "../ui";

// Stands in for a screen that this build does not have yet.
export default function NotYetPage() {
  const navigate = useNavigate();
  return (
    <div className="page">
      <PageHeader
        right={
          <>
            <AnalysisNav />
            <SettingsButton />
          </>
        }
      />
      <main className="page-body">
        <EmptyState
          title="This view is not available in this build"
          actions={
            <Button variant="secondary" icon={<ArrowLeft size={16} />} onClick={() => navigate("/")}>
              Home
            </Button>
          }
        />
      </main>
    </div>
  );
}
