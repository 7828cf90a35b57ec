// The shared components every page is built from.
export { Alert, type AlertVariant } from "./Alert";
export { Badge, severityVariant, type BadgeVariant } from "./Badge";
export { Button, IconButton, type ButtonProps } from "./Button";
export { Card } from "./Card";
export { Dialog } from "./Dialog";
export { LEGEND_HEIGHT } from "./SvgChart";
export { EmptyState } from "./EmptyState";
export { ChoiceButtons, Field } from "./Field";
export { Logo } from "./Logo";
export { Progress } from "./Progress";
export { Spinner } from "./Spinner";
export { Table, type Column } from "./Table";
export { Tabs, type TabItem } from "./Tabs";
export { ToastProvider, useToast } from "./Toast";
