// Installed at document start in the application's own pages: the one way page scripts reach
// the native side.
(() => {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__KESTROVA__')) return;
  const channel = window.webkit.messageHandlers.kestrova;
  // Events that describe a one-time start; late listeners still hear them once.
  const STATE_EVENTS = ['sidecar-ready', 'sidecar-error'];
  const listeners = new Map();
  const fired = new Map();

  const deliver = (handler, payload) => {
    try {
      handler(payload);
    } catch (error) {
      console.error(error);
    }
  };
  const dispatch = (name, payload) => {
    if (STATE_EVENTS.includes(name)) {
      if (fired.has(name)) return;
      fired.set(name, payload);
    }
    for (const handler of [...(listeners.get(name) || [])]) deliver(handler, payload);
  };
  const send = (command, args) =>
    channel.postMessage(JSON.stringify({ command, args: args === undefined ? {} : args }));

  const bridge = {
    invoke(command, args) {
      return send(String(command), args).then(
        (reply) => JSON.parse(reply),
        (error) => {
          throw new Error(typeof error === 'string' ? error : (error && error.message) || String(error));
        },
      );
    },
    listen(event, handler) {
      const name = String(event);
      if (!listeners.has(name)) listeners.set(name, new Set());
      const registration = (payload) => handler(payload);
      listeners.get(name).add(registration);
      if (fired.has(name)) {
        const payload = fired.get(name);
        queueMicrotask(() => {
          if (listeners.get(name).has(registration)) deliver(registration, payload);
        });
      }
      return () => {
        listeners.get(name).delete(registration);
      };
    },
  };
  Object.defineProperty(bridge, '_dispatch', { value: dispatch });
  Object.freeze(bridge);
  Object.defineProperty(window, '__KESTROVA__', {
    value: bridge,
    enumerable: false,
    configurable: false,
    writable: false,
  });
  send('__state', {}).then(
    (reply) => {
      for (const [name, payload] of JSON.parse(reply)) dispatch(name, payload);
    },
    () => {},
  );
})();
