import { useEffect } from "react";
import { Spinner } from "../../ui";
import { useNavigateTo } from "../../app/navigation";
import { useCaseStore } from "../../store/caseStore";

// True once the case has been loaded from the service. A page that has nothing
// to show goes to the start page, but only then: opened by a deep link or a
// reload it first waits for the case.
export function useLeaveWhenEmpty(empty: boolean): boolean {
  const loaded = useCaseStore((s) => s.workspaceReady && !s.entitySwitching);
  const navigate = useNavigateTo();
  useEffect(() => {
    if (loaded && empty) navigate("/", { replace: true });
  }, [loaded, empty, navigate]);
  return loaded;
}

export function PageLoading() {
  return (
    <div className="page-center">
      <Spinner size="lg" />
    </div>
  );
}
