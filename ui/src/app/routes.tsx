import { lazy, Suspense, type ComponentType, type LazyExoticComponent, type ReactNode } from "react";
import { Navigate, Route, Routes } from "react-router";
import HomePage from "../pages/home/HomePage";
import { Spinner } from "../ui";
import { ErrorBoundary } from "./ErrorBoundary";
import { RouteGuard } from "./RouteGuard";

// Every page but the first is its own chunk, loaded when first opened.
const CasesPage = lazy(() => import("../pages/cases/CasesPage"));
const ExportPage = lazy(() => import("../pages/export/ExportPage"));
const ReportPage = lazy(() => import("../pages/report/ReportPage"));
const SettingsPage = lazy(() => import("../pages/settings/SettingsPage"));
const LoginPage = lazy(() => import("../pages/account/LoginPage"));
const AccountPage = lazy(() => import("../pages/account/AccountPage"));
const StatementsPage = lazy(() => import("../pages/statements/StatementsPage"));
const AnalysisPage = lazy(() => import("../pages/analysis/AnalysisPage"));
const MissingPage = lazy(() => import("../pages/missing/MissingPage"));
const MapperPage = lazy(() => import("../pages/mapper/MapperPage"));
const CashFlowPage = lazy(() => import("../pages/cashflow/CashFlowPage"));
const MoneyFlowPage = lazy(() => import("../pages/moneyflow/MoneyFlowPage"));

type Page = ComponentType | LazyExoticComponent<ComponentType>;

interface PageRoute {
  path: string;
  page: Page;
  guarded?: boolean;
  // Pages whose crash is caught, with where "Go to Home" leads.
  boundary?: string;
}

export const PAGE_ROUTES: PageRoute[] = [
  { path: "/login", page: LoginPage, guarded: false },
  { path: "/", page: HomePage },
  { path: "/statements", page: StatementsPage },
  { path: "/map-pdf", page: MapperPage },
  { path: "/transactions", page: AnalysisPage, boundary: "/statements" },
  { path: "/missing", page: MissingPage },
  { path: "/money-flow", page: MoneyFlowPage },
  { path: "/cash-flow", page: CashFlowPage },
  { path: "/report", page: ReportPage },
  { path: "/export", page: ExportPage },
  { path: "/entities", page: CasesPage },
  { path: "/account", page: AccountPage },
  { path: "/settings", page: SettingsPage },
];

function PageLoading() {
  return (
    <div className="page-center">
      <Spinner size="lg" />
    </div>
  );
}

function element({ page: Page, guarded = true, boundary }: PageRoute): ReactNode {
  let node: ReactNode = (
    <Suspense fallback={<PageLoading />}>
      <Page />
    </Suspense>
  );
  if (boundary) node = <ErrorBoundary fallbackPath={boundary}>{node}</ErrorBoundary>;
  return guarded ? <RouteGuard>{node}</RouteGuard> : node;
}

export function AppRoutes() {
  return (
    <Routes>
      {PAGE_ROUTES.map((r) => (
        <Route key={r.path} path={r.path} element={element(r)} />
      ))}
      <Route path="*" element={<Navigate to="/" replace />} />
    </Routes>
  );
}
