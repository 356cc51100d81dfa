// The joined application script loaded into node, for tests of page functions that need no
// document. The script only declares at its top level; start-up waits for the document, which node
// never has.
import { webcrypto } from 'node:crypto';
import fs from 'node:fs';
import vm from 'node:vm';

// Answers a function that evaluates an expression in the script's context. With `debug` the script is
// loaded as a debugging build would make it; `console` stands in for the page's console.
export function loadPageScript({ debug = false, console: pageConsole = console } = {}) {
  const context = vm.createContext({
    window: {},
    navigator: { userAgent: 'node' },
    document: { addEventListener() {} },
    console: pageConsole,
    crypto: webcrypto,
  });
  let script = fs.readFileSync(process.env.OMBREL_APP_JS, 'utf8');
  if (debug) script = script.replace('const PAGE_DEBUG = false;', 'const PAGE_DEBUG = true;');
  vm.runInContext(script, context);
  return (expression) => vm.runInContext(expression, context);
}

// Arrays and objects made in the script's own realm, brought over as plain values.
export const plain = (value) => JSON.parse(JSON.stringify(value));
