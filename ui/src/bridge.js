// The bridge to the native side, as the shell installs it (`window.__OMBREL__`) before the page's
// scripts run.

// callCommand resolves with the command's JSON answer and rejects with its error text.
const BRIDGE = (typeof window !== 'undefined' && window.__OMBREL__) || null;
export const callCommand =
  BRIDGE && typeof BRIDGE.invoke === 'function'
    ? (name, args) => BRIDGE.invoke(name, args ?? {})
    : () => Promise.reject('Ombrel cannot reach its native side.');
// Null when the shell offers no event subscription; otherwise resolves to an unlisten function.
// The handler receives {event, payload}.
export const listenEvent =
  BRIDGE && typeof BRIDGE.listen === 'function' ? (name, handler) => BRIDGE.listen(name, handler) : null;
