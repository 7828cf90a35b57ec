import { Component, type ErrorInfo, type ReactNode } from "react";
import { Button } from "../ui";

interface Props {
  fallbackPath?: string;
  children: ReactNode;
}

// Catches a crash while rendering the wrapped page and offers a way back.
export class ErrorBoundary extends Component<Props, { error: Error | null }> {
  state = { error: null as Error | null };

  static getDerivedStateFromError(error: Error) {
    return { error };
  }

  componentDidCatch(error: Error, info: ErrorInfo) {
    console.error("[KESTROVA] Component crash caught by ErrorBoundary:", error, info.componentStack);
  }

  render() {
    const { error } = this.state;
    if (!error) return this.props.children;
    return (
      <div className="page-center">
        <div className="card card-padded crash-card" role="alert">
          <div className="crash-sign" aria-hidden="true">
            ⚠
          </div>
          <h2 className="crash-title">Something went wrong</h2>
          <p className="muted">An unexpected error occurred while rendering this view.</p>
          <pre className="crash-message">{error.message || "Unknown error"}</pre>
          <div className="row gap-sm center">
            <Button variant="secondary" onClick={() => this.setState({ error: null })}>
              Try Again
            </Button>
            <Button onClick={() => window.location.assign(this.props.fallbackPath ?? "/")}>Go to Home</Button>
          </div>
        </div>
      </div>
    );
  }
}
