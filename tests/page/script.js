// The bundled application script loaded into node, for tests of page functions that need no
// document. Its modules only declare at their top level; start-up waits for the document, which node
// never has.
import { webcrypto } from 'node:crypto';
import vm from 'node:vm';
import { openedBundle } from './scope.js';

// Answers a function that evaluates an expression in the script's context. With `debug` the script is
// loaded as a debugging build makes it; `console` stands in for the page's console.
export function loadPageScript({ debug = false, console: pageConsole = console } = {}) {
  const context = vm.createContext({
    window: {},
    navigator: { userAgent: 'node' },
    document: { addEventListener() {} },
    console: pageConsole,
    crypto: webcrypto,
  });
  vm.runInContext(openedBundle(debug ? process.env.OMBREL_APP_DEBUG_JS : process.env.OMBREL_APP_JS), context);
  return (expression) => vm.runInContext(expression, context);
}

// Arrays and objects made in the script's own realm, brought over as plain values.
export const plain = (value) => JSON.parse(JSON.stringify(value));
