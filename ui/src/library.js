// The Propellant Library view: the user's own recipes from My propellants above the reference
// formulations, a search over both, loading one into the Formulation view, deleting a saved one, and
// each card's ideal shifting Isp and c*, solved in the background as the cards come near the visible
// area, never more than three at a time.

import { onChange, setMyProps, setRecipe, shared } from './store.js';
import { callCommand } from './bridge.js';
import { $, PSI_PER_ATM, U, el, errText, fmt, setPc, showView } from './frame.js';
import { fmtName } from './names.js';
import { renderRecipe, runSolve } from './formulation.js';
import {
  askToSave, clearRecipeIdentity, findIngredient, forgetRecipeExtras, fromRecipe, loadRecipe, markSaved,
  setRecipeHomes, shelfHome,
} from './recipe.js';
import { copyText } from './export.js';

const PERF_IN_FLIGHT = 3;
// How near the visible area a card's performance line may come before it is solved.
const PERF_MARGIN = '200px';
const SOURCE_COPIED_MS = 1500;

let presetPerf = new Map(); // compact request text -> {isp, cstar} or {error}, for the page's life
let perfQueue = []; // performance lines waiting for a solve, oldest first
let perfRunning = 0; // solves in flight
const perfSolving = new Set(); // request texts in flight, so a request is solved once
let perfObserver = null;

// ---- My propellants -------------------------------------------------------------------------------

function myPropSearchText(entry) {
  const items = Array.isArray(entry.recipe?.items) ? entry.recipe.items : [];
  return [entry.name, ...items.map((item) => (typeof item?.name === 'string' ? item.name : ''))].join(' ').toUpperCase();
}

function presetError(message) {
  const line = $('preset-error');
  line.textContent = message ? String(message) : '';
  line.hidden = !message;
}

// A failed Load or Delete is told on the card that was clicked, where the user is looking; the view's
// error line at the top keeps the listing's own failure.
function cardError(card, message) {
  if (!card) {
    presetError(message);
    return;
  }
  let line = card.querySelector('.card-error');
  if (!line) {
    line = el('p', { class: 'error card-error', role: 'alert' });
    card.append(line);
  }
  line.textContent = String(message);
}

export async function loadMyPropellants() {
  try {
    const entries = await callCommand('list_my_propellants');
    setMyProps((Array.isArray(entries) ? entries : []).map((entry) => ({ ...entry, search: myPropSearchText(entry) })));
    presetError(null);
  } catch (error) {
    presetError(errText(error));
  }
  renderPresets();
}

// ---- Requests and shares --------------------------------------------------------------------------

// A share in percent: two decimals when it has a fraction, none when whole.
function shareText(percent) {
  return fmt(percent, Number.isInteger(percent) ? 0 : 2);
}

function savedGrams(item) {
  return typeof item?.grams === 'number' ? item.grams : Number.NaN;
}

// The solve request of a saved recipe at its own conditions, or null when a line's ingredient is
// missing or no line is left.
function savedRequest(document) {
  const items = Array.isArray(document?.items) ? document.items : [];
  const lines = [];
  for (const item of items) {
    const grams = savedGrams(item);
    if (!(grams > 0)) continue;
    const ingredient = findIngredient(item);
    if (!ingredient) return null;
    lines.push({ index: ingredient.index, grams });
  }
  if (lines.length === 0) return null;
  const pressure = (value, otherwise) => (typeof value === 'number' && value > 0 ? value : otherwise);
  return {
    items: lines,
    chamber_psi: pressure(document.chamber_psi, 1000),
    exit_psi: pressure(document.exit_psi, PSI_PER_ATM),
    database: document.database === 'legacy' ? 'legacy' : 'cea',
    allow_ions: document.allow_ions === true,
  };
}

function presetRequest(preset) {
  return {
    items: (preset.items ?? []).map((item) => ({ index: item.index, grams: item.percent })),
    chamber_psi: preset.chamber_psi,
    exit_psi: PSI_PER_ATM,
    database: 'cea',
    allow_ions: false,
  };
}

// ---- Performance lines ----------------------------------------------------------------------------

function perfLine(request) {
  if (!request) return el('div', { class: 'perf muted' });
  const key = JSON.stringify(request);
  const line = el('div', { class: 'perf muted' }, 'Isp …');
  line.perfKey = key;
  line.perfPressures = [request.chamber_psi, request.exit_psi];
  if (presetPerf.has(key)) {
    showPerf(line, presetPerf.get(key));
  } else if (typeof IntersectionObserver === 'function') {
    perfObserver ??= new IntersectionObserver(
      (entries) => {
        for (const entry of entries) {
          if (!entry.isIntersecting) continue;
          perfObserver.unobserve(entry.target);
          queuePerf(entry.target);
        }
      },
      { rootMargin: PERF_MARGIN },
    );
    perfObserver.observe(line);
  } else {
    queuePerf(line);
  }
  return line;
}

function queuePerf(line) {
  perfQueue.push(line);
  pumpPerf();
}

function pumpPerf() {
  while (perfRunning < PERF_IN_FLIGHT && perfQueue.length > 0) {
    const line = perfQueue.shift();
    const key = line.perfKey;
    if (presetPerf.has(key)) {
      showPerf(line, presetPerf.get(key));
      continue;
    }
    // A line redrawn away, or a request already being solved for another line, needs no solve of its own.
    if (!line.isConnected || perfSolving.has(key)) continue;
    perfRunning += 1;
    perfSolving.add(key);
    callCommand('solve_formulation', { req: JSON.parse(key) })
      .then(
        (result) => ({ isp: result.shifting.isp_s, cstar: result.shifting.cstar_ft_s }),
        (error) => ({ error: errText(error) }),
      )
      .then((answer) => {
        presetPerf.set(key, answer);
        perfSolving.delete(key);
        perfRunning -= 1;
        for (const shown of document.querySelectorAll('#preset-list .perf')) {
          if (shown.perfKey === key) showPerf(shown, answer);
        }
        pumpPerf();
      });
  }
}

function showPerf(line, answer) {
  line.classList.remove('muted');
  if (answer.error !== undefined) {
    line.replaceChildren('No solution at these conditions');
    return;
  }
  const [chamber, exit] = line.perfPressures;
  line.replaceChildren(
    el('strong', {}, `Isp ${fmt(answer.isp, 1)} s · c* ${fmt(U.v(answer.cstar), 0)} ${U.V()}`),
    el('span', { class: 'muted' }, ` · ideal, ${U.pText(chamber, 0)} to ${U.pText(exit, 1)}`),
  );
}

// ---- Source line ----------------------------------------------------------------------------------

// A source that ends in a web address or a bare domain name, after a space or a comma and spaces.
const SOURCE_ADDRESS = /^(.*?)(?:^|,\s*|\s+)((?:https?:\/\/)?((?:[a-z0-9-]+\.)+[a-z]{2,})(?:\/\S*)?)$/i;

// {before, url, domain} for a source that ends in an address, else null.
function sourceAddress(text) {
  const match = SOURCE_ADDRESS.exec(String(text));
  if (!match) return null;
  const [, before, address, host] = match;
  return {
    before: before.trim(),
    url: /^https?:\/\//i.test(address) ? address : `https://${address}`,
    domain: host.replace(/^www\./i, ''),
  };
}

function sourceLine(text) {
  const found = sourceAddress(text);
  if (!found) return el('div', { class: 'src' }, 'Source: ', String(text));
  const button = el('button', { class: 'link-btn src-link', type: 'button', title: `Copy the address: ${found.url}` }, found.domain);
  button.addEventListener('click', () => {
    copyText(found.url).then(
      () => {
        button.textContent = 'Copied';
      },
      () => {
        button.textContent = found.url;
      },
    );
    setTimeout(() => {
      button.textContent = found.domain;
    }, SOURCE_COPIED_MS);
  });
  return el('div', { class: 'src' }, 'Source: ', found.before ? `${found.before} · ` : '', button);
}

// ---- Cards ----------------------------------------------------------------------------------------

function savedCard(entry) {
  const items = Array.isArray(entry.recipe?.items) ? entry.recipe.items : [];
  const weighed = items.filter((item) => savedGrams(item) > 0);
  const total = weighed.reduce((sum, item) => sum + savedGrams(item), 0);
  const mix = weighed.map((item) => {
    const ingredient = typeof item?.name === 'string' ? findIngredient(item) : null;
    const custom = (item.custom !== undefined && item.custom !== null) || ingredient?.custom === true;
    const name = typeof item.name === 'string' ? item.name : '';
    return el('div', {}, `${shareText((100 * savedGrams(item)) / total)}%  ${custom ? name : fmtName(name)}`);
  });

  const load = el('button', { title: 'Bring back this recipe with its notes, conditions, firings and batch settings.' }, 'Load');
  load.addEventListener('click', () => loadSaved(entry, load.closest('.card')));
  const remove = el('button', { title: 'Remove this recipe from My propellants. Asks you to click again first.' }, 'Delete');
  let armed = false;
  remove.addEventListener('click', () => {
    if (!armed) {
      armed = true;
      remove.textContent = 'Click again to delete';
      return;
    }
    deleteSaved(entry);
  });

  return el(
    'div',
    { class: 'card preset', 'data-saved-id': String(entry.id) },
    el('h3', {}, String(entry.name)),
    el('div', { class: 'mix' }, ...mix),
    perfLine(savedRequest(entry.recipe)),
    el('div', { class: 'src' }, `Saved ${entry.saved}`),
    el('div', { class: 'row' }, load, remove),
  );
}

function presetCard(preset) {
  const mix = (preset.items ?? []).map((item) => el('div', {}, `${shareText(item.percent)}%  ${fmtName(item.name)}`));
  const load = el('button', { title: 'Put this mix and its chamber pressure on the Formulation page; other conditions stay as they were.' }, 'Load');
  load.addEventListener('click', async () => {
    try {
      if (await askToSave('loading another recipe')) await loadPreset(preset);
    } catch (error) {
      cardError(load.closest('.card'), errText(error));
    }
  });
  return el(
    'div',
    { class: 'card preset' },
    el('h3', {}, String(preset.name)),
    el('p', { class: 'small' }, String(preset.description ?? '')),
    el('div', { class: 'mix' }, ...mix),
    perfLine(presetRequest(preset)),
    sourceLine(preset.source ?? ''),
    el('div', { class: 'row' }, load),
  );
}

export function renderPresets() {
  const list = $('preset-list');
  if (!list) return;
  const words = ($('preset-search')?.value ?? '').trim().toUpperCase().split(/\s+/).filter(Boolean);
  const matches = (entry) => words.every((word) => String(entry.search ?? '').includes(word));

  const parts = [el('h2', { class: 'family' }, 'My propellants')];
  const saved = shared.myProps.filter(matches);
  if (saved.length > 0) {
    parts.push(el('div', { class: 'presets' }, ...saved.map(savedCard)));
  } else if (shared.myProps.length > 0) {
    parts.push(el('p', { class: 'empty' }, 'None of your propellants match the search.'));
  } else {
    parts.push(
      el(
        'p',
        { class: 'empty' },
        'Nothing saved yet. On the Formulation page, press Save, then Save to My propellants to keep a recipe here, with its notes, conditions, firings and batch settings.',
      ),
    );
  }

  const references = shared.presets.filter(matches);
  if (references.length === 0) {
    if (words.length > 0) {
      parts.push(el('h2', { class: 'family' }, 'Reference formulations'), el('p', { class: 'empty' }, 'No reference formulations match.'));
    }
  } else {
    const families = new Map();
    for (const preset of references) {
      if (!families.has(preset.family)) families.set(preset.family, []);
      families.get(preset.family).push(preset);
    }
    for (const [family, members] of families) {
      parts.push(el('h2', { class: 'family' }, String(family)), el('div', { class: 'presets' }, ...members.map(presetCard)));
    }
  }
  list.replaceChildren(...parts);
}

// ---- Loading and deleting -------------------------------------------------------------------------

async function loadSaved(entry, card) {
  try {
    if (!(await askToSave('loading another recipe'))) return;
    await loadRecipe(entry.recipe);
    setRecipeHomes([shelfHome(entry.name)]);
    markSaved();
    showView('formulation');
  } catch (error) {
    cardError(card, errText(error));
  }
}

// The list is drawn again either way; a failure is then told on the recipe's card as drawn anew.
async function deleteSaved(entry) {
  let failure = null;
  try {
    await callCommand('delete_my_propellant', { id: entry.id });
  } catch (error) {
    failure = errText(error);
  }
  await loadMyPropellants();
  if (failure !== null) {
    const cards = [...document.querySelectorAll('#preset-list [data-saved-id]')];
    cardError(cards.find((card) => card.dataset.savedId === String(entry.id)), failure);
  }
}

async function loadPreset(preset) {
  if (preset.recipe !== undefined && preset.recipe !== null) {
    showView('formulation');
    await loadRecipe(structuredClone(preset.recipe));
    // A preset with its own identity is its home, so saving it anywhere makes a copy.
    if (fromRecipe.recipeId !== null) setRecipeHomes([`preset:${fromRecipe.recipeId}`]);
    else clearRecipeIdentity();
    markSaved();
    return;
  }
  setRecipe((preset.items ?? []).map((item) => ({ index: item.index, grams: item.percent })));
  $('recipe-name').value = String(preset.name ?? '');
  $('recipe-notes').value = '';
  forgetRecipeExtras();
  setPc(preset.chamber_psi);
  renderRecipe();
  showView('formulation');
  markSaved();
  await runSolve();
  if (shared.lastResult) markSaved();
}

export function wireLibrary() {
  onChange('units', () => renderPresets());
  $('preset-search').addEventListener('input', renderPresets);
}
