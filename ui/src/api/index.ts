// The interface's only way to the analysis service, one module per area.
// Pages call these wrappers and never build a URL of their own.
export * from "./http";
export * from "./types";
export * from "./workspace";
export * from "./parse";
export * from "./exports";
export * from "./categorise";
export * from "./model";
export * from "./missing";
export * from "./settings";
