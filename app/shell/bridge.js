// The page's way to the native side, put in place before any script of the page runs:
//   __OMBREL__.invoke(name, args)   -> Promise of the command's JSON result; rejected with its error text
//   __OMBREL__.listen(name, handler) -> Promise of a function that ends the subscription;
//                                       the handler gets {event: name, payload: value}
// The native side delivers events by calling __OMBREL__._emit(name, payload), which answers how many
// listeners it reached.
(() => {
  "use strict";
  const channel = window.webkit.messageHandlers.ombrel;
  // Per launch; the native side answers only calls that carry it.
  const token = "@OMBREL_BRIDGE_TOKEN@";
  const listeners = new Map();

  const errorText = (error) => (typeof error === "string" ? error : String((error && error.message) || error));

  function invoke(name, args) {
    let message;
    try {
      message = JSON.stringify({ token, cmd: String(name), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(`The arguments of ${String(name)} cannot be sent: ${errorText(error)}`);
    }
    return channel.postMessage(message).then(
      (text) => {
        const answer = JSON.parse(text);
        if (answer.ok) return answer.result;
        throw answer.error;
      },
      (error) => {
        throw errorText(error);
      },
    );
  }

  function listen(name, handler) {
    const key = String(name);
    if (!listeners.has(key)) listeners.set(key, new Set());
    // One entry per subscription, so the same handler may be subscribed twice and unsubscribed once.
    const entry = { handler };
    listeners.get(key).add(entry);
    return Promise.resolve(() => {
      listeners.get(key).delete(entry);
    });
  }

  // Answers how many listeners received the event, so the native side knows whether anyone heard it.
  function emit(name, payload) {
    const entries = listeners.get(name);
    if (!entries) return 0;
    const reached = [...entries];
    for (const entry of reached) {
      try {
        entry.handler({ event: name, payload });
      } catch (error) {
        console.error(error);
      }
    }
    return reached.length;
  }

  Object.defineProperty(window, "__OMBREL__", {
    value: Object.freeze({ invoke, listen, _emit: emit }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
