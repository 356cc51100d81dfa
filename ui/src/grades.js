// The Grades and particle sizes card under the Batch Sheet: one ingredient split into lots weighed
// separately, each with its share of the ingredient and, when known, its particle size. Only the
// weighing changes; the thermochemistry still sees one ingredient.

import { shared } from './store.js';
import { $, el, fmt, isActiveLine, wholeOrOne } from './frame.js';
import { ingLabel } from './formulation.js';
import { micronsFromLabel } from './composition.js';
import { docNumber, isObject } from './recipe.js';
import { fieldValue, renderBatch } from './batch.js';

// Ingredient library name -> its grades [{label, percent, microns?}] in the order they were added. The
// names come from recipe files, so they are kept in a Map, never as keys of a plain object.
let batchGrades = new Map();

// What other views read of this one's state; they change it only through this module's functions.
export const fromGrades = Object.freeze({
  get batchGrades() {
    return batchGrades;
  },
});

const GRADE_LABEL_HINT = 'Your name for the lot, such as 200 micron.';
const GRADE_PERCENT_HINT = 'Share of this ingredient weighed from this lot. The shares must total 100%.';
const GRADE_SIZE_HINT =
  'Particle size in micrometres, if you know it. Sent to Brakel, where a model that depends on particle size needs a number. Left blank, Ombrel reads one out of the grade name if it can and marks it as inferred.';

function gradesOf(name) {
  return batchGrades.get(name) ?? [];
}

// The grades the sheet weighs as separate lines, or null: the lots above 0 %, every one named, their
// shares totalling 100 within 0.01.
export function usableGrades(name) {
  const counted = gradesOf(name).filter((grade) => grade.percent > 0);
  if (!counted.length) return null;
  const sum = counted.reduce((total, grade) => total + grade.percent, 0);
  if (Math.abs(sum - 100) > 0.01 + 1e-9) return null;
  if (counted.some((grade) => grade.label.trim() === '')) return null;
  return counted;
}

export function clearGrades() {
  batchGrades = new Map();
}

// The map as the recipe file keeps it; a size only when above 0.
export function gradesDocument() {
  const saved = {};
  for (const [name, grades] of batchGrades) {
    if (!grades.length) continue;
    Object.defineProperty(saved, name, {
      value: grades.map((grade) => (grade.microns > 0 ? { label: grade.label, percent: grade.percent, microns: grade.microns } : { label: grade.label, percent: grade.percent })),
      enumerable: true,
      writable: true,
      configurable: true,
    });
  }
  return saved;
}

function readGrade(value) {
  const from = isObject(value) ? value : {};
  const grade = {
    label: from.label === undefined || from.label === null ? '' : String(from.label),
    percent: Number.isFinite(docNumber(from.percent)) ? docNumber(from.percent) : 0,
  };
  if (typeof from.microns === 'number' && from.microns > 0) grade.microns = from.microns;
  return grade;
}

// The map from an opened recipe's batch settings; the card opens when any ingredient has a grade.
export function restoreGrades(saved) {
  clearGrades();
  if (isObject(saved)) {
    for (const [name, list] of Object.entries(saved)) {
      if (Array.isArray(list) && list.length) batchGrades.set(name, list.map(readGrade));
    }
  }
  $('grades-card').open = batchGrades.size > 0;
}

export function hideGrades() {
  $('grades-card').hidden = true;
}

// Shown whenever the sheet renders; while the user types in a grade box only the note and the summary
// are redrawn, so the cursor stays where it is.
export function showGrades(typing) {
  $('grades-card').hidden = false;
  if (!typing) fillGrades();
  gradesNoteAndSummary();
}

function chosenGradeIngredient() {
  const index = Number($('grades-ingredient').value);
  return $('grades-ingredient').value === '' ? null : (shared.byId.get(index) ?? null);
}

function fillGrades() {
  const select = $('grades-ingredient');
  const previous = select.value;
  const lines = shared.recipe.filter(isActiveLine);
  select.replaceChildren(...lines.map((line) => el('option', { value: String(line.index) }, ingLabel(line.index))));
  const listed = (value) => lines.some((line) => String(line.index) === value);
  const pick =
    (listed(previous) && previous) ||
    lines.find((line) => gradesOf(shared.byId.get(line.index).name).length) ||
    lines.find((line) => shared.byId.get(line.index).name.toUpperCase().includes('PERCHLORATE')) ||
    lines[0];
  select.value = typeof pick === 'string' ? pick : pick ? String(pick.index) : '';

  const ingredient = chosenGradeIngredient();
  const grades = ingredient ? gradesOf(ingredient.name) : [];
  const rows = grades.map((grade) => gradeRow(ingredient, grade));
  $('grades-table').querySelector('tbody').replaceChildren(...rows);
  $('grades-table').hidden = grades.length === 0;
}

function gradeRow(ingredient, grade) {
  const sizeHint = (label) => {
    const microns = micronsFromLabel(label);
    return microns === null ? '' : String(microns);
  };
  const label = el('input', { type: 'text', placeholder: '200 micron', title: GRADE_LABEL_HINT, 'aria-label': 'Grade name', spellcheck: 'false' });
  label.value = grade.label;
  const percent = el('input', { type: 'number', min: '0', max: '100', step: 'any', title: GRADE_PERCENT_HINT, 'aria-label': 'Percent of this ingredient' });
  percent.value = grade.percent === 0 ? '' : String(grade.percent);
  const size = el('input', { type: 'number', min: '0', step: 'any', title: GRADE_SIZE_HINT, 'aria-label': 'Particle size in micrometres' });
  size.value = grade.microns > 0 ? String(grade.microns) : '';
  size.placeholder = sizeHint(grade.label);

  label.addEventListener('input', () => {
    grade.label = label.value;
    size.placeholder = sizeHint(label.value);
    renderBatch(true);
  });
  percent.addEventListener('input', () => {
    const typed = fieldValue(percent);
    grade.percent = Number.isFinite(typed) ? typed : 0;
    renderBatch(true);
  });
  size.addEventListener('input', () => {
    const typed = fieldValue(size);
    if (typed > 0) grade.microns = typed;
    else delete grade.microns;
    renderBatch(true);
  });
  const remove = el('button', { type: 'button', class: 'icon', title: 'Remove this grade', 'aria-label': 'Remove this grade' }, '✕');
  remove.addEventListener('click', () => {
    const list = gradesOf(ingredient.name);
    list.splice(list.indexOf(grade), 1);
    if (!list.length) batchGrades.delete(ingredient.name);
    renderBatch();
  });
  return el('tr', {}, el('td', {}, label), el('td', { class: 'num' }, percent), el('td', { class: 'num' }, size), el('td', {}, remove));
}

function percentText(percent) {
  return wholeOrOne(percent);
}

function gradesNoteAndSummary() {
  const ingredient = chosenGradeIngredient();
  const grades = ingredient ? gradesOf(ingredient.name) : [];
  let note = '';
  if (grades.length) {
    const counted = grades.filter((grade) => grade.percent > 0);
    if (usableGrades(ingredient.name)) note = 'These grades are weighed as separate lines on the sheet above.';
    else if (counted.some((grade) => grade.label.trim() === '')) note = 'Give every grade a name.';
    else {
      const sum = counted.reduce((total, grade) => total + grade.percent, 0);
      note = `The grades add up to ${fmt(sum, 1)}%. They are used once they total 100%.`;
    }
  }
  $('grades-note').textContent = note;

  const parts = [];
  for (const [name, list] of batchGrades) {
    if (!list.length) continue;
    const known = shared.library.find((entry) => entry.name === name);
    const shown = known ? ingLabel(known.index) : name;
    parts.push(`${shown}: ${list.map((grade) => `${grade.label.trim() || 'unnamed'} ${percentText(grade.percent)}%`).join(', ')}`);
  }
  $('grades-summary').textContent = parts.length ? parts.join('; ') : 'None: each ingredient is weighed as one line.';
}

function addGrade() {
  const ingredient = chosenGradeIngredient();
  if (!ingredient) return;
  if (!batchGrades.has(ingredient.name)) batchGrades.set(ingredient.name, []);
  const list = batchGrades.get(ingredient.name);
  const taken = list.reduce((sum, grade) => (grade.percent > 0 ? sum + grade.percent : sum), 0);
  list.push({ label: '', percent: Math.max(0, Math.round((100 - taken) * 100) / 100) });
  renderBatch();
  const boxes = $('grades-table').querySelectorAll('tbody tr:last-child input');
  boxes[0]?.focus();
}

export function wireGrades() {
  $('grades-ingredient').addEventListener('change', () => renderBatch());
  $('grades-add').addEventListener('click', addGrade);
}
