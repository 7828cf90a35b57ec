// The build-time settings the interface reads, all optional.
interface ImportMetaEnv {
  readonly VITE_KESTROVA_SITE_URL?: string;
  readonly VITE_KESTROVA_SUPPORT_EMAIL?: string;
  readonly VITE_KESTROVA_IDENTITY?: string;
  readonly VITE_KESTROVA_CLOUD_CONFIG?: string;
}
