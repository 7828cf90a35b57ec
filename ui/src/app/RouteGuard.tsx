import type { ReactNode } from "react";
import { useIdentity } from "../identity/IdentityProvider";
import { Splash } from "./Splash";

// While the first sign-in state is loading, the splash stands in for the page.
export function RouteGuard({ children }: { children: ReactNode }) {
  const { loading } = useIdentity();
  return loading ? <Splash /> : <>{children}</>;
}
