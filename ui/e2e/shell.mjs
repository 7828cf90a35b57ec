// A stand-in for the desktop shell's bridge, installed into the page before
// its own scripts (page.addInitScript(fakeShell, options)). It has the real
// bridge's surface: `get_sidecar_port` answers null for the first
// `nullReplies` calls, then the port; the open dialog answers from
// `window.__shell.dialogAnswers` (one answer per call, null when none is
// left), the save dialog likewise from `window.__shell.saveAnswers` with its
// arguments kept in `saves`; URL openings are recorded; `window.__shell.emit` sends an event, as
// the shell sends `file-drop`. `update` is what the update check finds.
export function fakeShell({ port, nullReplies = 0, error = null, update = null }) {
  const handlers = new Map();
  const shell = {
    polls: 0,
    portAt: null,
    dialogAnswers: [],
    dialogs: [],
    saveAnswers: [],
    saves: [],
    opened: [],
    invoked: [],
  };
  shell.emit = (event, payload) => {
    for (const h of [...(handlers.get(event) ?? [])]) h(payload);
  };
  window.__shell = shell;
  window.__KESTROVA__ = Object.freeze({
    invoke: async (command, args) => {
      shell.invoked.push(command);
      switch (command) {
        case "get_sidecar_port":
          shell.polls += 1;
          if (port === null || shell.polls <= nullReplies) return null;
          if (shell.portAt === null) shell.portAt = performance.now();
          return port;
        case "get_sidecar_secret":
          return null; // the service under test runs without a launch secret
        case "plugin:dialog|open":
          shell.dialogs.push(args);
          return shell.dialogAnswers.length > 0 ? shell.dialogAnswers.shift() : null;
        case "plugin:dialog|save":
          shell.saves.push(args);
          return shell.saveAnswers.length > 0 ? shell.saveAnswers.shift() : null;
        case "plugin:app|version":
          return "0.3.85";
        case "plugin:opener|open_url":
          shell.opened.push(args?.url);
          return null;
        case "plugin:updater|check":
          return update;
        default:
          throw new Error(`Unknown command: ${command}`);
      }
    },
    listen: (event, handler) => {
      if (!handlers.has(event)) handlers.set(event, new Set());
      handlers.get(event).add(handler);
      if (event === "sidecar-error" && error) setTimeout(() => handler(error), 300);
      return () => handlers.get(event).delete(handler);
    },
  });
}

// Every uncaught error and console error of a page, for the check that a
// journey had none.
export function watchErrors(page) {
  const errors = [];
  page.on("pageerror", (err) => errors.push(`uncaught: ${err.message}`));
  page.on("console", (msg) => {
    if (msg.type() === "error") errors.push(`console: ${msg.text()}`);
  });
  return errors;
}

// The first start shows the welcome dialog; a journey closes it as a user would.
export async function closeWelcome(page) {
  const start = page.getByRole("button", { name: "Get started →" });
  await start.waitFor();
  await start.click();
}
