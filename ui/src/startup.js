// Page start-up: the wiring that needs nothing from the native side, then the views brought up in a
// fixed order. The close guard is armed only at the end, so a page that failed to load can never keep
// the user from closing the window.

import { setPresets, setPrices, shared } from './store.js';
import { callCommand, listenEvent } from './bridge.js';
import {
  $, callView, currentView, errText, rememberedView, setUnitSystem, showError, showView, wireNavigation,
  wireShortenedLines,
} from './frame.js';
import { wireHelp } from './help.js';
import { wireFormulation } from './formulation.js';
import { loadLibrary, wirePicker } from './picker.js';
import { wireIngredientDialog } from './custom.js';
import { checkForUpdate, showUpdateProgress, wireUpdateBox } from './update.js';
import { wireFieldHelp } from './fieldhelp.js';
import { wireBurn } from './burn.js';
import { wireLaws } from './laws.js';
import { wireBrakel } from './brakel.js';
import { wireCompare } from './compare.js';
import { onCloseRequested, wireRecipeFiles } from './recipe.js';
import { wireExport } from './export.js';
import { wireBurnSim } from './burnsim.js';
import { wireOpenMotor } from './openmotor.js';
import { wireLibrary } from './library.js';
import { wireBatch } from './batch.js';
import { wireGrades } from './grades.js';
import { wireCure } from './cure.js';
import { wireBatchLog } from './batchlog.js';
import { wireErosive } from './erosive.js';
import { wireInbox } from './inbox.js';
import { wireLinks } from './links.js';

function init() {
  wireNavigation();
  wireShortenedLines();
  wireHelp();
  wireFieldHelp();
  wireUpdateBox();
  wirePicker();
  wireIngredientDialog();
  $('unit-system').addEventListener('change', (event) => setUnitSystem(event.target.value, true));
  if (listenEvent) listenEvent('update-progress', showUpdateProgress).catch(() => {});
  wireFormulationInputs();
  wireFormulation();
  callView('wireStudies');
  wireBurn();
  wireLaws();
  wireCompare();
  wireRecipeFiles();
  wireExport();
  wireBurnSim();
  wireOpenMotor();
  wireLibrary();
  wireBatch();
  wireBatchLog();
  wireErosive();
  wireGrades();
  wireCure();
  wireInbox();
  wireLinks();
  wireBrakel();
  startUp();
}

function wireFormulationInputs() {
  const redrawDelivered = () => {
    callView('updateModelSummary');
    if (shared.lastResult) callView('renderResult', shared.lastResult);
  };
  for (const id of ['pc', 'pe', 'db']) $(id).addEventListener('input', () => callView('scheduleSolve'));
  for (const id of ['eff-cstar', 'eff-nozzle', 'nozzle-angle']) $(id).addEventListener('input', redrawDelivered);
  // Older web views send no input event for a select, so the database is watched on change too.
  for (const id of ['db', 'ions']) {
    $(id).addEventListener('change', () => {
      callView('updateModelSummary');
      callView('scheduleSolve');
    });
  }
  callView('updateModelSummary');
}

// The progress of start-up is on the body as data-startup: "running", then "done" or "stopped".
async function startUp() {
  document.body.dataset.startup = 'running';
  const loaded = await loadPageData();
  restoreView();
  const done = loaded && (await finishStartUp());
  document.body.dataset.startup = done ? 'done' : 'stopped';
  return done;
}

// The library, presets and version are needed; without them the sequence stops and says why.
async function loadPageData() {
  try {
    await loadLibrary();
    callView('renderPicker');
    callView('renderRecipe');
    setPresets((await callCommand('list_propellants')).map((preset) => ({ ...preset, search: presetSearchText(preset) })));
    callView('renderPresets');
    // The Formulation view is usable from here: its ingredient list, recipe and presets are drawn.
    document.body.dataset.formulation = 'drawn';
  } catch (error) {
    showError(errText(error));
    return false;
  }

  // These show their own failures in their views and never stop the page.
  await passOver(() => callView('loadMyPropellants'));
  await passOver(() => callView('loadBatchLog'));
  passOver(() => callView('loadRegistry'));
  passOver(() => callView('loadFieldRegistry')).then(() => passOver(() => callView('checkInbox')));

  try {
    const settings = await callCommand('get_settings');
    if (settings?.units === 'si') setUnitSystem('si', false);
  } catch {
    // The page stays imperial.
  }
  try {
    const stored = await callCommand('get_prices');
    setPrices({ unit: stored?.unit ?? 'kg', currency: stored?.currency ?? '$', per_kg: callView('ownPrices', stored?.per_kg) ?? {} });
  } catch {
    // The defaults stay.
  }
  if ($('price-unit')) $('price-unit').value = shared.prices.unit;
  if ($('price-currency')) $('price-currency').value = shared.prices.currency;

  try {
    $('app-version').textContent = await callCommand('app_version');
  } catch (error) {
    showError(errText(error));
    return false;
  }
  return true;
}

async function finishStartUp() {
  callView('markSaved');
  if (listenEvent) {
    try {
      await listenEvent('close-requested', closeRequested);
      await callCommand('arm_close_guard').catch(() => {});
      await listenEvent('ombrel-link', () => passOver(() => callView('takeLink')));
    } catch {
      return false;
    }
  }
  try {
    await callView('takeLink');
  } catch {
    return false;
  }
  checkForUpdate(false);
  return true;
}

// With the guard armed the window closes only through the page: after the unsaved-work question
// where there is one, at once otherwise.
function closeRequested() {
  if (typeof onCloseRequested === 'function') return onCloseRequested();
  return callCommand('quit_app').catch(() => {});
}

function presetSearchText(preset) {
  const names = (preset.items ?? []).map((item) => item.name);
  return [preset.name, preset.family, preset.description, ...names].join(' ').toUpperCase();
}

export async function passOver(step) {
  try {
    await step();
  } catch {
    // The step's own view shows what went wrong.
  }
}

// After a reload the page comes back to the view it showed, unless the user has moved on already.
function restoreView() {
  const remembered = rememberedView();
  if (remembered && remembered !== 'formulation' && currentView() === 'formulation') showView(remembered);
}

document.addEventListener('DOMContentLoaded', init, { once: true });
