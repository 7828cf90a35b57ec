// Addresses the build supplies; the defaults are the product's own.
export const PRODUCT_SITE_URL: string = import.meta.env.VITE_KESTROVA_SITE_URL || "https://kestrova.app";
export const SUPPORT_EMAIL: string = import.meta.env.VITE_KESTROVA_SUPPORT_EMAIL || "support@kestrova.app";
