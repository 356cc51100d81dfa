// The page frame: error texts, the registry of view hooks, the small display functions every view uses,
// units and pressures, delivered performance, the solve request and navigation. Each view is a module of
// its own; one view reaches another's page functions by importing them, or by name through callView where
// the other view may not define one (see main.js). The native side is reached through bridge.js.

import { onChange, setUnits, shared } from './store.js';
import { callCommand } from './bridge.js';

// ---- Errors and hooks -----------------------------------------------------------------------------

export function errText(error) {
  if (error !== null && typeof error === 'object' && error.message !== undefined) return String(error.message);
  return String(error);
}

// Hook name -> the first module that exports a function under it, registered once by the page's entry
// (main.js). The function is read from the module at each call, so one replaced in its module (as the
// page tests replace a hook) is the one called.
const hookModules = new Map();

export function registerViews(modules) {
  for (const module of modules) {
    for (const [name, value] of Object.entries(module)) {
      if (typeof value === 'function' && !hookModules.has(name)) hookModules.set(name, module);
    }
  }
}

function viewFunction(name) {
  const fn = hookModules.get(name)?.[name];
  return typeof fn === 'function' ? fn : undefined;
}

// Runs a page function of whichever view exports it. One that no view defines is passed over; a
// debugging build names it on the console, so a misspelt hook does not go unnoticed.
export function callView(name, ...args) {
  const fn = viewFunction(name);
  if (fn) return fn(...args);
  if (PAGE_DEBUG) console.warn(`callView: no view defines ${name}`);
  return undefined;
}

// ---- Constants ----------------------------------------------------------------------------------

export const LIST_LIMIT = 200;
export const PSI_PER_ATM = 14.70069;
export const PSI_PER_MPA = 145.037738;
export const MM_PER_IN = 25.4;
export const M_PER_FT = 0.3048;

// The display labels of the provenance words, strongest first.
export const PROV_LABEL = {
  measured: 'Measured',
  fitted: 'Fitted',
  computed: 'Computed',
  literature: 'Literature',
  estimated: 'Estimated',
  synthetic: 'Synthetic',
  fictitious: 'Fictitious',
};

// The banner over results that rest on synthetic or fictitious data.
export const NOTICE = 'FICTITIOUS TEST DATA: not measured, not for motor design or flight.';

const PLATFORM = (() => {
  const nav = typeof navigator !== 'undefined' ? navigator : {};
  return nav.userAgentData?.platform || nav.platform || nav.userAgent || '';
})();
export const IS_MAC = /mac|iphone|ipad/i.test(PLATFORM);
const IS_WINDOWS = /win/i.test(PLATFORM);
export const EOL = IS_WINDOWS ? '\r\n' : '\n';

// What hobby solid, sugar, hybrid and small liquid motors use: the picker's default list. Spelled
// exactly as the built-in library spells them.
export const COMMON_INGREDIENTS = new Set([
  'AMMONIUM PERCHLORATE (AP)', 'AMMONIUM PERCHLORATE (AP) 400 MICRON', 'AMMONIUM PERCHLORATE (AP) 200 MICRON',
  'AMMONIUM PERCHLORATE (AP) 90 MICRON', 'AMMONIUM PERCHLORATE (AP) 20 MICRON', 'POTASSIUM NITRATE',
  'POTASSIUM PERCHLORATE (KCLO4)', 'AMMONIUM NITRATE', 'SODIUM NITRATE', 'STRONTIUM NITRATE', 'BARIUM NITRATE',
  'SUCROSE (TABLE SUGAR)', 'DEXTROSE (ANHYDROUS)', 'SORBITOL', 'ERYTHRITOL', 'XYLITOL', 'R45 HTPB (UTC)', 'IPDI',
  'PAPI', 'N-100', 'HMDI', 'DIOCTYL ADIPATE', 'ISODECYL PELARGONATE', 'EPOXY 201', 'ALUMINUM (PURE CRYSTALINE)',
  'ALUMINUM H-2 (SPHERICAL)', 'ALUMINUM H-5 (SPHERICAL)', 'ALUMINUM H-15 (SPHERICAL)', 'ALUMINUM H-30 (SPHERICAL)',
  'ALUMINUM 325 MESH (ATOMIZED)', 'ALUMINUM DARK PYRO FLAKE', 'MAGNESIUM (PURE CRYSTALINE)', 'TITANIUM', 'ZINC',
  'BORON (AMORPHOUS)', 'IRON OXIDE', 'FERROCENE', 'N-BUTYL FERROCENE', 'CATOCENE', 'CHROMIUM OXIDE (CR2O3)',
  'COPPER CHROMITE', 'COPPER OXIDE', 'BISMUTH TRIOXIDE', 'CARBON BLACK', 'SULFUR', 'TEPANOL (HX-878)',
  'CAO-5 ANTIOXIDANT', 'STRONTIUM CARBONATE', 'CALCIUM CARBONATE (CACO3)', 'NITROUS OXIDE', 'OXYGEN (LIQUID)', 'RP-1',
  'METHANE', 'HYDROGEN (CRYOGENIC)', 'POLYETHYLENE',
]);

// Words kept in capitals when library names are shown in mixed case.
export const ACRONYMS = new Set([
  'AP', 'AN', 'HTPB', 'CTPB', 'PBAN', 'PBAA', 'HMX', 'RDX', 'TNT', 'UDMH', 'MMH', 'IPDI', 'TDI', 'MDI', 'DOA', 'DOS',
  'DOP', 'PVC', 'UTC', 'JOS', 'AFAPL', 'GAP', 'BAMO', 'AMMO', 'NC', 'NG', 'PETN', 'TEGDN', 'BTTN', 'TMETN', 'RP', 'RPL',
  'LOX', 'II', 'III', 'IV',
]);

// ---- Elements and display -----------------------------------------------------------------------

export function $(id) {
  return document.getElementById(id);
}

// Children are elements or texts; a text always becomes a text node, never markup.
export function el(tag, attributes, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes ?? {})) {
    if (key === 'class') node.className = value;
    else if (key.startsWith('on')) node.addEventListener(key.slice(2), value);
    else node.setAttribute(key, value);
  }
  for (const child of children) {
    if (child !== null && child !== undefined && child !== false) node.append(child);
  }
  return node;
}

const numberFormats = new Map();

// Every figure the page shows is written here. `decimals` fixed places with en-US grouping (null: as
// many as the number's shortest form has). With `exponentDecimals` (null: as many as needed), a figure
// that is not 0 and whose size, once rounded, is below 1e-3 or at least 1e6 is written in exponent
// form instead ("7.500e-5", "2.500e+6"). The choice is made on the rounded figure, so 999,999.96 at one
// decimal reads 1.000e+6, never 1,000,000.0, and 0.00099996 at three exponent decimals is 0.001.
export function fmt(value, decimals = 1, exponentDecimals = undefined) {
  if (typeof value !== 'number' || !Number.isFinite(value)) return '—';
  const exponentAllowed = exponentDecimals !== undefined && value !== 0;
  if (decimals === null) decimals = shortestDecimals(value);
  if (exponentAllowed) {
    const exponent = value.toExponential(exponentDecimals ?? undefined);
    const fixed = groupedFixed(value, decimals);
    if (Math.abs(Number(exponent)) < 1e-3 || Math.abs(Number(fixed.replace(/,/g, ''))) >= 1e6) return exponent;
    return fixed;
  }
  return groupedFixed(value, decimals);
}

// The places of the number's shortest decimal form, at most 20.
function shortestDecimals(value) {
  const [mantissa, exponent = '0'] = String(Math.abs(value)).split('e');
  const places = (mantissa.split('.')[1] ?? '').length - Number(exponent);
  return Math.min(20, Math.max(0, places));
}

function groupedFixed(value, decimals) {
  // Anything that would round to zero prints as zero, never as a negative zero.
  if (Math.abs(value) < 0.5 * 10 ** -decimals) value = 0;
  const text = fixedDigits(value, decimals);
  if (text !== null) return text;
  let format = numberFormats.get(decimals);
  if (!format) {
    format = new Intl.NumberFormat('en-US', { minimumFractionDigits: decimals, maximumFractionDigits: decimals });
    numberFormats.set(decimals, format);
  }
  return format.format(value);
}

// The number as en-US Intl.NumberFormat writes it with `decimals` places: the shortest decimal form
// of the number rounded half away from zero, thousands grouped. Done by hand because the web view's
// first Intl number format costs the page over ten milliseconds at start. Null for what this does not
// cover (exponent forms, beyond 20 places), which goes to Intl.
function fixedDigits(value, decimals) {
  const shortest = String(Math.abs(value));
  if (!Number.isInteger(decimals) || decimals < 0 || decimals > 20 || shortest.includes('e')) return null;
  const [whole, fraction = ''] = shortest.split('.');
  // The digits of the rounded value times 10^decimals, most significant first.
  const digits = [...(whole + fraction.slice(0, decimals).padEnd(decimals, '0'))].map(Number);
  if (fraction.length > decimals && fraction[decimals] >= '5') {
    let at = digits.length - 1;
    while (at >= 0 && digits[at] === 9) digits[at--] = 0;
    if (at >= 0) digits[at] += 1;
    else digits.unshift(1);
  }
  const wholeDigits = digits.slice(0, digits.length - decimals).join('').replace(/^0+(?=\d)/, '') || '0';
  const grouped = wholeDigits.replace(/\B(?=(\d{3})+$)/g, ',');
  const places = digits.slice(digits.length - decimals).join('');
  const sign = value < 0 && digits.some((digit) => digit !== 0) ? '-' : '';
  return sign + grouped + (decimals > 0 ? `.${places}` : '');
}

// Gives each body cell of a table its column heading's text, which a narrow window shows above the
// cell when it stacks the table's rows into blocks.
export function labelCellsByHead(table) {
  const heads = [...(table.tHead?.rows[0]?.cells ?? [])].map((cell) => cell.textContent.trim());
  for (const body of table.tBodies) {
    for (const row of body.rows) {
      for (const cell of row.cells) cell.dataset.label = heads[cell.cellIndex] ?? '';
    }
  }
}

// A value read from a shared file as the page shows it: a number as a figure in its shortest form,
// anything else as its text.
export function plainFigure(value) {
  return typeof value === 'number' ? fmt(value, null, null) : String(value);
}

// A figure with one decimal when it has a fraction, none when it is whole: "95", "92.5". A factor
// times 100 (0.95 × 100 is 95.00000000000001) counts as whole.
export function wholeOrOne(value) {
  const whole = Math.abs(value - Math.round(value)) < 1e-9;
  return fmt(value, whole ? 0 : 1);
}

// A percentage the same way: "95%", "92.5%".
export function pctText(percent) {
  return `${wholeOrOne(percent)}%`;
}

// Today's local date as YYYY-MM-DD.
export function today() {
  const now = new Date();
  const two = (value) => String(value).padStart(2, '0');
  return `${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}`;
}

// Each run of the characters file systems refuse in names.
const REFUSED_IN_NAMES = /[\\/:*?"<>|]+/g;

// The stem of every file name the Export view suggests: the recipe name, or "propellant", with each
// run of characters that file systems refuse in names made one "-".
export function fileStem() {
  const name = ($('recipe-name')?.value ?? '').trim();
  return (name || 'propellant').replace(REFUSED_IN_NAMES, '-');
}

// A text made into one plain file name: refused characters as in fileStem, and no leading dots or
// spaces, so a name typed by a user can neither hide the file nor point out of the folder.
export function plainFileName(text) {
  return String(text).replace(REFUSED_IN_NAMES, '-').replace(/^[.\s]+/, '');
}


export function totalGrams() {
  return shared.recipe.reduce((sum, line) => (line.grams > 0 ? sum + line.grams : sum), 0);
}

// Built-in names are all capitals. A run of capitals stays as written when it is a known acronym,
// holds a digit (R45, N-100's 100) or is a short tag in parentheses such as (AP); otherwise it is
// written with a capital first letter and the rest in lower case.
export function titleCase(name) {
  const text = String(name);
  return text.replace(/[A-Z][A-Z0-9']*/g, (word, offset) => {
    const tag = word.length <= 5 && text[offset - 1] === '(' && text[offset + word.length] === ')';
    if (ACRONYMS.has(word) || /\d/.test(word) || tag) return word;
    return word[0] + word.slice(1).toLowerCase();
  });
}

// The Formulation view's error line; no text empties and hides it.
export function showError(message) {
  const line = $('error');
  if (!line) return;
  line.textContent = message ? String(message) : '';
  line.hidden = !message;
}

export function setStatus(message) {
  const line = $('status');
  if (line) line.textContent = message ? String(message) : '';
}

// Takes the message down only while it is still the one shown.
export function clearStatus(message) {
  const line = $('status');
  if (line && line.textContent === message) line.textContent = '';
}

// ---- Units --------------------------------------------------------------------------------------

export const U = {
  si: () => shared.unitSystem === 'si',
  P: () => (U.si() ? 'MPa' : 'psi'),
  V: () => (U.si() ? 'm/s' : 'ft/s'),
  p: (psi) => (U.si() ? psi / PSI_PER_MPA : psi),
  pIn: (shown) => (U.si() ? shown * PSI_PER_MPA : shown),
  v: (feetPerSecond) => (U.si() ? feetPerSecond * M_PER_FT : feetPerSecond),
  pd: (decimals) => (U.si() ? decimals + 2 : decimals),
  pText: (psi, decimals = 0) => `${fmt(U.p(psi), U.pd(decimals))} ${U.P()}`,
};

// A field's number, or NaN when it is empty or does not read.
export function fieldNumber(id) {
  const field = $(id);
  const text = field ? String(field.value).trim() : '';
  return text === '' ? NaN : Number(text);
}

export function pcPsi() {
  return U.pIn(fieldNumber('pc'));
}

export function pePsi() {
  return U.pIn(fieldNumber('pe'));
}

// Seven significant figures in MPa come back to the same psi at two decimals, so switching units
// back and forth never drifts a typed pressure.
function shownPressure(psi) {
  if (U.si()) return Number((psi / PSI_PER_MPA).toPrecision(7));
  return Math.round(psi * 100) / 100;
}

export function setPc(psi) {
  $('pc').value = String(shownPressure(psi));
}

export function setPe(psi) {
  $('pe').value = String(shownPressure(psi));
}

// What was typed while the old unit system applied, read just before it changes; showTypedInUnits,
// the first to hear of the change, writes it back in the new system.
let typedBeforeUnits = null;

export function setUnitSystem(next, save) {
  next = next === 'si' ? 'si' : 'imperial';
  const pressureStudy = $('study-kind')?.value === 'pressure';
  typedBeforeUnits = {
    chamber: pcPsi(),
    exit: pePsi(),
    studyFrom: pressureStudy ? U.pIn(fieldNumber('study-from')) : NaN,
    studyTo: pressureStudy ? U.pIn(fieldNumber('study-to')) : NaN,
  };
  // The frame's boxes first, then each view that shows units redraws its own ('units' subscribers).
  setUnits(next);
  typedBeforeUnits = null;
  if (save) callCommand('set_settings', { settings: { units: next } }).catch(() => {});
}

function showTypedInUnits(next) {
  $('unit-system').value = next;
  $('pc-label').textContent = `Chamber pressure (${U.P()})`;
  $('pe-label').textContent = `Exit pressure (${U.P()})`;
  $('pc').step = U.si() ? '0.5' : '50';
  $('pe').step = U.si() ? '0.01' : '0.1';
  if (!typedBeforeUnits) return;
  const { chamber, exit, studyFrom, studyTo } = typedBeforeUnits;
  if (chamber > 0) setPc(chamber);
  if (exit > 0) setPe(exit);
  if (Number.isFinite(studyFrom) && Number.isFinite(studyTo)) {
    $('study-from').value = String(shownPressure(studyFrom));
    $('study-to').value = String(shownPressure(studyTo));
  }
}

onChange('units', showTypedInUnits);

// ---- Delivered performance ----------------------------------------------------------------------

// An efficiency field in percent as a factor; anything outside (0, 100] counts as ideal.
export function effValue(id) {
  const percent = fieldNumber(id);
  return percent > 0 && percent <= 100 ? percent / 100 : 1;
}

// The cone half-angle in degrees; blank, zero or 90 and above leave the divergence loss out.
function halfAngle() {
  const degrees = fieldNumber('nozzle-angle');
  return degrees > 0 && degrees < 90 ? degrees : 0;
}

function divergenceFactor(degrees) {
  return degrees > 0 ? (1 + Math.cos((degrees * Math.PI) / 180)) / 2 : 1;
}

export function delivered() {
  const cstar = effValue('eff-cstar');
  const other = effValue('eff-nozzle');
  const angle = halfAngle();
  const divergence = divergenceFactor(angle);
  const nozzle = other * divergence;
  return { cstar, other, angle, divergence, nozzle, isp: cstar * nozzle, active: cstar < 1 || nozzle < 1 };
}

// ---- Solve request ------------------------------------------------------------------------------

// A line the solve takes: a weight above 0 of an ingredient the library holds.
export function isActiveLine(line) {
  return line.grams > 0 && shared.byId.has(line.index);
}

export function activeItems() {
  return shared.recipe.filter(isActiveLine).map(({ index, grams }) => ({ index, grams }));
}

// The pressure fields must give numbers above 0 before anything is sent; the view says so in the
// words the solve itself would use.
export const PRESSURES_REFUSED = 'Pressures must be positive numbers.';

export function pressuresReadable(request) {
  const positive = (psi) => Number.isFinite(psi) && psi > 0;
  return positive(request.chamber_psi) && positive(request.exit_psi);
}

export function baseRequest() {
  return {
    items: activeItems(),
    chamber_psi: pcPsi(),
    exit_psi: pePsi(),
    database: $('db').value,
    allow_ions: $('ions').checked,
  };
}

// ---- Navigation ---------------------------------------------------------------------------------

// What a view redraws each time it is shown; the Burn Rate page in Kn mode refits first, since the
// recipe's c* and density may have changed.
const VIEW_ENTRY = {
  batch: () => callView('renderBatch'),
  studies: () => callView('enterStudies'),
  compare: () => callView('renderCompare'),
  burn: () => {
    if (callView('burnMode') === 'kn') {
      return Promise.resolve(callView('fitBurn')).then(() => callView('renderBurn'));
    }
    return callView('renderBurn');
  },
  erosive: () => callView('enterErosive'),
  export: () => callView('renderExport'),
  help: () => callView('enterHelp'),
};

export function isViewShown(name) {
  const view = $(`view-${name}`);
  return Boolean(view) && !view.hidden;
}

export function currentView() {
  return document.querySelector('section.view:not([hidden])')?.id.slice('view-'.length) ?? null;
}

// The window's width when each view was last shown. A hidden view's charts are not redrawn when the
// window changes size, so a view shown at another width is told of the change as if it had been shown.
const shownAtWidth = new Map();

export function showView(name) {
  if (!$(`view-${name}`)) return;
  for (const button of document.querySelectorAll('button.nav')) {
    button.classList.toggle('active', button.dataset.view === name);
  }
  for (const view of document.querySelectorAll('section.view')) view.hidden = view.id !== `view-${name}`;
  rememberView(name);
  const entered = VIEW_ENTRY[name]?.();
  const width = window.innerWidth;
  if (shownAtWidth.has(name) && shownAtWidth.get(name) !== width) window.dispatchEvent(new Event('resize'));
  shownAtWidth.set(name, width);
  return entered;
}

// ---- Menus --------------------------------------------------------------------------------------

// A drop-down menu under its button. The button opens and closes it; opening puts the focus on the
// first item, and the arrow keys move it between items, wrapping round. A choice, a click outside,
// Escape or the focus leaving the button and the menu close it; Escape and a choice give the focus
// back to the button, so the keyboard goes on from where the menu was opened.
export function wireMenu(button, menu) {
  const wrap = button.closest('.menu-wrap') ?? button.parentElement;
  const items = () => [...menu.querySelectorAll('[role="menuitem"]')];
  const isOpen = () => !menu.hidden;
  const setOpen = (open, { refocus = false } = {}) => {
    menu.hidden = !open;
    button.setAttribute('aria-expanded', String(open));
    if (open) items()[0]?.focus();
    else if (refocus) button.focus();
  };
  button.addEventListener('click', () => setOpen(!isOpen()));
  menu.addEventListener('click', (event) => {
    if (event.target.closest?.('[role="menuitem"]')) setOpen(false, { refocus: true });
  });
  wrap.addEventListener('keydown', (event) => {
    if (!isOpen()) return;
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      setOpen(false, { refocus: true });
    } else if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      const list = items();
      const at = list.indexOf(document.activeElement);
      const step = event.key === 'ArrowDown' ? 1 : -1;
      list[(at + step + list.length) % list.length]?.focus();
    }
  });
  // A press on an item may take the focus off the menu before its click arrives (web views that do
  // not focus a pressed button); the click decides then.
  let pressing = false;
  wrap.addEventListener('pointerdown', () => {
    pressing = true;
  });
  document.addEventListener('pointerup', () => {
    pressing = false;
  });
  wrap.addEventListener('focusout', (event) => {
    if (isOpen() && !pressing && !wrap.contains(event.relatedTarget)) setOpen(false);
  });
  document.addEventListener('click', (event) => {
    if (isOpen() && !wrap.contains(event.target)) setOpen(false);
  });
}

// A status line or name in a view's title row, or a status beside a card's heading, is cut short when
// it has no room; whatever writes it, its whole text stays on hover.
export function wireShortenedLines() {
  for (const line of document.querySelectorAll('.bar > .status, .bar > span.muted, .card-head > .status')) {
    const keep = () => {
      line.title = line.textContent;
    };
    new MutationObserver(keep).observe(line, { childList: true, characterData: true, subtree: true });
    keep();
  }
}

export function wireNavigation() {
  document.addEventListener('click', (event) => {
    const button = event.target.closest?.('button.nav[data-view], button[data-go]');
    if (button) showView(button.dataset.view ?? button.dataset.go);
  });
}

// ---- Preferences --------------------------------------------------------------------------------

// The page's own preferences in the web view's local storage: the open detail tab, the erosive
// model chosen per recipe and the guide steps marked done. Storage may be missing or refuse; the page
// then goes on without remembering.
export const PREF_DETAIL_TAB = 'ombrel.detailTab';
export const PREF_EROSIVE_MODEL = 'ombrel.ebModel';
export const PREF_EROSIVE_GUIDE = 'ombrel.ebGuide';

export function readPreference(key) {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writePreference(key, value) {
  try {
    localStorage.setItem(key, value);
  } catch {
    // Not remembered; nothing else depends on it.
  }
}

// A stored JSON object, or an empty one when it is missing or unreadable.
export function readPreferenceObject(key) {
  try {
    const value = JSON.parse(readPreference(key) ?? '{}');
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? value : {};
  } catch {
    return {};
  }
}

// The view shown is kept for the page's session only, so a reload of the page comes back to it while
// a new start of the program opens on Formulation.
const SESSION_VIEW = 'ombrel.view';

function rememberView(name) {
  try {
    sessionStorage.setItem(SESSION_VIEW, name);
  } catch {
    // Not remembered.
  }
}

export function rememberedView() {
  try {
    return sessionStorage.getItem(SESSION_VIEW);
  } catch {
    return null;
  }
}
