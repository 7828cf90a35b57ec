import { FileSpreadsheet } from "lucide-react";
import { Button } from "../../ui";

export function ExportButton({ onClick }: { onClick: () => void }) {
  return (
    <Button
      variant="secondary"
      size="sm"
      icon={<FileSpreadsheet size={14} />}
      title="Export this table to Excel"
      onClick={onClick}
    >
      Export Excel
    </Button>
  );
}
