// The page host of the browser tests: serves the page's assets to headless Chromium on a fixed origin
// (through request interception, so no port is opened), installs the shell's bridge
// `window.__OMBREL__` and routes every command to a real `ombrel-cmd --stdio` process that runs with
// a fresh home and fresh XDG folders for each test.
//
//   import { usePageHost } from './host.js';
//   const openPage = usePageHost();            // once per test file: one browser for the file
//   test('…', async (t) => {
//     const host = await openPage(t, { fail: { get_settings: 'No settings' } });
//     await host.page.click('button.nav[data-view="help"]');
//     host.callsOf('arm_close_guard');          // [{name, args, ok, result | error}]
//     await host.clickAndSettle('#bs-add', 'burnsim_add');  // the call, once its answer is in the page
//     await host.emit('close-requested');       // to the page's listeners
//   });
//
// Options of openPage: fail {name: error text}, answer {name: result}, colorScheme ('light' or
// 'dark'), viewport {width, height}, events (false: the bridge offers no event subscription),
// load (false: do not open the page yet; call host.load() after setting up intercepts).

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';
import { openedBundle } from './scope.js';

export const ORIGIN = 'https://ombrel.test';

const UI_DIR = requiredEnv('OMBREL_UI_DIR');
const APP_JS = requiredEnv('OMBREL_APP_JS');
const COMMAND = requiredEnv('OMBREL_CMD');
const CHROMIUM = process.env.OMBREL_CHROMIUM || '/usr/bin/chromium';

// What the shell's page scheme sends, content security policy included, so a page that needs
// anything the shell would refuse fails here too.
const POLICY = "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'self'";
const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
};

function requiredEnv(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set; run the page tests through CTest`);
  return value;
}

export function assetPath(urlPath) {
  if (urlPath === '/' || urlPath === '/index.html') return path.join(UI_DIR, 'index.html');
  if (urlPath === '/app.js') return APP_JS;
  if (['/styles.css', '/chart.js', '/logo.png'].includes(urlPath)) return path.join(UI_DIR, urlPath);
  const figure = urlPath.match(/^\/figures\/([A-Za-z0-9-]+\.svg)$/);
  return figure ? path.join(UI_DIR, 'figures', figure[1]) : null;
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

// Registers the file's browser with node:test and answers a function that opens one page host.
export function usePageHost() {
  let browser = null;
  before(async () => {
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
  });
  return async (t, options = {}) => {
    const host = new PageHost(browser, options);
    t?.after(() => host.close());
    await host.start();
    if (options.load !== false) await host.load();
    return host;
  };
}

// One `ombrel-cmd --stdio` process: one JSON request per line in, one answer or event per line out.
class NativeCommands {
  constructor(env, onEvent) {
    this.pending = new Map();
    this.nextId = 1;
    this.stderr = '';
    this.child = spawn(COMMAND, ['--stdio'], { env, stdio: ['pipe', 'pipe', 'pipe'] });
    this.child.stderr.on('data', (chunk) => {
      this.stderr += chunk;
    });
    this.exited = new Promise((resolve) => {
      this.child.on('exit', (code, signal) => {
        const reason = `ombrel-cmd ended (${signal ?? code})${this.stderr ? `: ${this.stderr.trim()}` : ''}`;
        for (const { reject } of this.pending.values()) reject(new Error(reason));
        this.pending.clear();
        resolve();
      });
    });
    this.child.on('error', (error) => {
      for (const { reject } of this.pending.values()) reject(error);
      this.pending.clear();
    });
    readline.createInterface({ input: this.child.stdout }).on('line', (line) => {
      if (!line.trim()) return;
      const message = JSON.parse(line);
      if ('event' in message && !('id' in message)) {
        onEvent(message.event, message.payload);
        return;
      }
      const waiting = this.pending.get(message.id);
      if (!waiting) return;
      this.pending.delete(message.id);
      const answer = message.ok ? { ok: true, result: message.result } : { ok: false, error: message.error };
      if (message.save_dialogs) answer.saveDialogs = message.save_dialogs;
      waiting.resolve(answer);
    });
  }

  // Answers {ok, result} or {ok, error} exactly as ombrel-cmd gave them, with saveDialogs (the file
  // names the command's save dialogs proposed) when it showed any.
  call(name, args, dialogs) {
    const id = this.nextId++;
    const request = { id, cmd: name, args };
    if (dialogs) request.dialogs = dialogs;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      this.child.stdin.write(`${JSON.stringify(request)}\n`);
    });
  }

  async close() {
    if (this.child.exitCode === null && this.child.signalCode === null) {
      this.child.stdin.end();
      const timer = setTimeout(() => this.child.kill('SIGKILL'), 2000);
      await this.exited;
      clearTimeout(timer);
    }
  }
}

export class PageHost {
  constructor(browser, options) {
    this.browser = browser;
    this.options = options;
    this.calls = []; // every command the page called, in call order: {name, args, ok, result | error, saveDialogs}
    // (ok and result or error arrive with the answer)
    this.intercepts = new Map(); // command name -> async (args, forward) => {ok, result | error}
    this.dialogQueues = new Map(); // command name -> list of dialog answers for its next call
    this.listens = []; // event names the page subscribed to, in order
    this.failedListens = new Set();
    this.pageErrors = [];
    for (const [name, result] of Object.entries(options.answer ?? {})) this.answer(name, result);
    for (const [name, error] of Object.entries(options.fail ?? {})) this.fail(name, error);
  }

  async start() {
    this.folder = fs.mkdtempSync(path.join(os.tmpdir(), 'ombrel-page-'));
    const home = path.join(this.folder, 'home');
    const config = path.join(home, '.config');
    for (const folder of [home, config, path.join(home, '.local/share'), path.join(home, '.cache'), path.join(home, 'Documents')]) {
      fs.mkdirSync(folder, { recursive: true });
    }
    // GLib finds the Documents folder through the user-dirs file.
    fs.writeFileSync(path.join(config, 'user-dirs.dirs'), 'XDG_DOCUMENTS_DIR="$HOME/Documents"\n');
    this.home = home;
    const env = {
      PATH: process.env.PATH,
      LANG: 'C.UTF-8',
      HOME: home,
      XDG_CONFIG_HOME: config,
      XDG_DATA_HOME: path.join(home, '.local/share'),
      XDG_CACHE_HOME: path.join(home, '.cache'),
    };
    this.native = new NativeCommands(env, (name, payload) => {
      this.emit(name, payload).catch(() => {});
    });

    this.context = await this.browser.newContext({
      viewport: this.options.viewport ?? { width: 1280, height: 860 },
      colorScheme: this.options.colorScheme ?? 'light',
      serviceWorkers: 'block',
    });
    await this.context.route('**/*', (route) => this.serve(route));
    await this.context.exposeBinding('__ombrelHost', (_source, message) => this.fromPage(message));
    await this.context.addInitScript(installBridge, { events: this.options.events !== false });
    this.page = await this.context.newPage();
    this.page.on('pageerror', (error) => this.pageErrors.push(error));
  }

  async serve(route) {
    const url = new URL(route.request().url());
    const file = url.origin === ORIGIN ? assetPath(url.pathname) : null;
    if (!file || !fs.existsSync(file)) {
      // Nothing leaves the machine: every other address is refused.
      if (url.origin !== ORIGIN) return route.abort('blockedbyclient');
      return route.fulfill({ status: 404, body: 'not found' });
    }
    const headers = { 'content-type': CONTENT_TYPES[path.extname(file)] ?? 'application/octet-stream' };
    if (file.endsWith('.html')) headers['content-security-policy'] = POLICY;
    const body = file === APP_JS ? openedBundle(file) : fs.readFileSync(file);
    return route.fulfill({ status: 200, headers, body });
  }

  async fromPage(message) {
    if (message.kind === 'listen') {
      this.listens.push(message.name);
      return { ok: !this.failedListens.has(message.name), error: `Could not listen to ${message.name}` };
    }
    const name = message.name;
    const args = JSON.parse(message.args);
    const dialogs = this.dialogQueues.get(name);
    this.dialogQueues.delete(name);
    const forward = () => this.native.call(name, args, dialogs);
    const intercept = this.intercepts.get(name);
    const call = { name, args };
    this.calls.push(call);
    const answer = intercept ? await intercept(args, forward) : await forward();
    Object.assign(call, answer);
    return answer;
  }

  // Opens the page and waits until its start-up has finished or stopped.
  async load() {
    await this.page.goto(`${ORIGIN}/index.html`);
    await this.waitForStartUp();
  }

  async reload() {
    await this.page.reload();
    await this.waitForStartUp();
  }

  async waitForStartUp() {
    await this.page.waitForFunction(() => ['done', 'stopped'].includes(document.body?.dataset.startup));
    return this.startUpState();
  }

  startUpState() {
    return this.page.evaluate(() => document.body.dataset.startup);
  }

  // ---- Commands ----

  // Calls of one command, in order.
  callsOf(name) {
    return this.calls.filter((call) => call.name === name);
  }

  // Waits until the page has called the command `count` times in all; answers those calls.
  async waitForCalls(name, count = 1, timeout = 5000) {
    const end = Date.now() + timeout;
    while (this.callsOf(name).length < count) {
      if (Date.now() > end) throw new Error(`${name} was called ${this.callsOf(name).length} times, not ${count}`);
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
    return this.callsOf(name);
  }

  // Clicks the element (a selector or a locator) and waits until the command it calls has been answered
  // and the page has taken the answer in: the answer goes back before anything sent to the page after
  // it. Gives the call.
  async clickAndSettle(target, command, timeout = 30_000) {
    const before = this.callsOf(command).length;
    await (typeof target === 'string' ? this.page.click(target) : target.click());
    await this.waitForCalls(command, before + 1, timeout);
    return this.settle(this.callsOf(command)[before], timeout);
  }

  // Waits until every command the page has called is answered and taken in, and two round trips to the
  // page bring no new call: for an action whose answer leads to further calls (a solve, then the
  // readiness of the models shown).
  async quiet(timeout = 30_000) {
    const end = Date.now() + timeout;
    for (let calm = 0; calm < 2; ) {
      if (Date.now() > end) throw new Error('the page kept calling commands');
      if (this.calls.some((call) => !('ok' in call))) {
        calm = 0;
        await new Promise((resolve) => setTimeout(resolve, 20));
        continue;
      }
      const count = this.calls.length;
      await this.page.evaluate(() => 0);
      calm = this.calls.length === count ? calm + 1 : 0;
    }
  }

  // Waits until the call has been answered and the page has taken the answer in. Gives the call.
  async settle(call, timeout = 30_000) {
    const end = Date.now() + timeout;
    while (!('ok' in call)) {
      if (Date.now() > end) throw new Error(`${call.name} was not answered`);
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    await this.page.evaluate(() => 0);
    return call;
  }

  // From now on the command fails with this error text, without reaching ombrel-cmd.
  fail(name, error) {
    this.intercepts.set(name, async () => ({ ok: false, error }));
  }

  // From now on the command answers this result, without reaching ombrel-cmd.
  answer(name, result) {
    this.intercepts.set(name, async () => ({ ok: true, result }));
  }

  // From now on the command goes through fn(args, forward); forward() runs the real command and
  // answers {ok, result} or {ok, error}, which fn may return, change or hold back.
  intercept(name, fn) {
    this.intercepts.set(name, fn);
  }

  // The command reaches ombrel-cmd again.
  restore(name) {
    this.intercepts.delete(name);
  }

  // The native file dialogs of the command's next call answer these paths in turn (null: cancelled).
  dialogs(name, answers) {
    this.dialogQueues.set(name, answers);
  }

  // Calls a command directly, as the page would, without the page: for setting up and checking
  // the native side's state.
  command(name, args = {}) {
    return this.native.call(name, args);
  }

  // ---- Events ----

  // Sends "update-progress", "close-requested" or "ombrel-link" to the page; answers how many of
  // the page's handlers it reached.
  emit(name, payload = null) {
    return this.page.evaluate(([event, value]) => window.__ombrelEmit(event, value), [name, payload]);
  }

  // The page's subscription to this event fails from now on.
  failListen(name) {
    this.failedListens.add(name);
  }

  listened(name) {
    return this.listens.includes(name);
  }

  // ---- Teardown ----

  async close() {
    await this.context?.close().catch(() => {});
    await this.native?.close();
    if (this.folder) fs.rmSync(this.folder, { recursive: true, force: true });
  }
}

// Runs in the page before its own scripts: the bridge the shell would install.
function installBridge({ events }) {
  const handlers = new Map();
  const host = (message) => window.__ombrelHost(message);
  const bridge = {
    invoke(name, args) {
      // The shell sends JSON, so a value that is not a finite number arrives as null.
      return host({ kind: 'invoke', name, args: JSON.stringify(args ?? {}) }).then((reply) =>
        reply.ok ? reply.result : Promise.reject(reply.error),
      );
    },
  };
  if (events) {
    bridge.listen = (name, handler) =>
      host({ kind: 'listen', name }).then((reply) => {
        if (!reply.ok) return Promise.reject(reply.error);
        if (!handlers.has(name)) handlers.set(name, new Set());
        const entry = (event) => handler(event);
        handlers.get(name).add(entry);
        return () => handlers.get(name).delete(entry);
      });
  }
  window.__ombrelEmit = (name, payload) => {
    const listening = [...(handlers.get(name) ?? [])];
    for (const handler of listening) handler({ event: name, payload });
    return listening.length;
  };
  Object.defineProperty(window, '__OMBREL__', { value: Object.freeze(bridge), configurable: false, writable: false });
}
