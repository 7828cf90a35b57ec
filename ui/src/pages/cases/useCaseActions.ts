// What the Manage Cases page does with its cases: create, open, rename and
// delete one, and load the demo case. One action at a time; its failure is the
// page's one error line.
import { useState } from "react";
import { useNavigateTo } from "../../app/navigation";
import { useCaseStore } from "../../store/caseStore";
import { loadDemoCase } from "./demoCase";
import { errorText } from "./texts";

export interface Renaming {
  id: string;
  name: string;
}

export function useCaseActions() {
  const navigate = useNavigateTo();
  const activeId = useCaseStore((s) => s.activeEntityId);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [demoBusy, setDemoBusy] = useState(false);
  const [creating, setCreating] = useState(false);
  const [newName, setNewName] = useState("");
  const [renaming, setRenaming] = useState<Renaming | null>(null);
  const [confirmDelete, setConfirmDelete] = useState<string | null>(null);

  const act = async (work: () => Promise<void>, fallback: string) => {
    setBusy(true);
    setError(null);
    try {
      await work();
    } catch (err) {
      setError(errorText(err, fallback));
    } finally {
      setBusy(false);
    }
  };

  const loadDemo = async (reportPartial: boolean) => {
    setDemoBusy(true);
    setError(null);
    try {
      const { entityId, partial } = await loadDemoCase();
      if (reportPartial && partial) setError(partial);
      if (entityId) navigate("/");
    } catch (err) {
      setError(errorText(err, "Demo failed"));
    } finally {
      setDemoBusy(false);
    }
  };

  const create = () =>
    act(async () => {
      const name = newName.trim();
      if (!name) throw new Error("Case name is required");
      try {
        await useCaseStore.getState().createAndSwitchEntity(name);
      } catch (err) {
        console.error("Failed to create entity:", err);
        throw err instanceof Error && err.message ? err : new Error("Create failed");
      }
      setNewName("");
      setCreating(false);
      navigate("/");
    }, "Create failed");

  const open = (id: string) =>
    id === activeId
      ? navigate("/")
      : act(async () => {
          await useCaseStore.getState().switchToEntity(id);
          navigate("/");
        }, "Switch failed");

  const saveRename = () =>
    act(async () => {
      if (!renaming) return;
      if (!renaming.name.trim()) throw new Error("Case name cannot be empty");
      const store = useCaseStore.getState();
      await store.renameEntityById(renaming.id, renaming.name);
      await store.refreshEntitiesList();
      setRenaming(null);
    }, "Rename failed");

  const remove = (id: string) =>
    act(async () => {
      await useCaseStore.getState().removeEntity(id);
      setConfirmDelete(null);
    }, "Delete failed");

  return {
    error,
    busy,
    demoBusy,
    creating,
    setCreating,
    newName,
    setNewName,
    renaming,
    setRenaming,
    confirmDelete,
    setConfirmDelete,
    loadDemo,
    create,
    open,
    saveRename,
    remove,
  };
}

export type CaseActions = ReturnType<typeof useCaseActions>;
