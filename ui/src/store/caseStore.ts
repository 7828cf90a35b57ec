import { create } from "zustand";

// The open case, shared by every page. For now it holds only what the start-up
// needs: the service port, which pages watch to know the service is reachable.
export interface CaseState {
  sidecarPort: number | null;
  setSidecarPort: (port: number | null) => void;
}

export const useCaseStore = create<CaseState>()((set) => ({
  sidecarPort: null,
  setSidecarPort: (port) => set({ sidecarPort: port }),
}));
