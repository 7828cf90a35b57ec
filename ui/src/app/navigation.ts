import { useCallback } from "react";
import { useNavigate, type NavigateOptions, type To } from "react-router";

export interface NavigateTo {
  (to: To, options?: NavigateOptions): void;
  (delta: number): void;
}

// The pages' way to move: react-router's navigate answers a promise only under
// a data router, and this interface routes with <Routes>, where the move is
// made at once and nothing is left to wait for.
export function useNavigateTo(): NavigateTo {
  const navigate = useNavigate();
  return useCallback(
    (to: To | number, options?: NavigateOptions) => {
      void (typeof to === "number" ? navigate(to) : navigate(to, options));
    },
    [navigate],
  );
}
