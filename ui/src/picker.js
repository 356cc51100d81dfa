// The ingredient picker: the library as every view reads it, and the list beside the recipe with its
// search and category choice. A click, or Enter on an entry reached with the arrow keys, adds the
// ingredient to the recipe (addIngredient, formulation.js). In a narrow window the picker is a drawer
// that the recipe's "Add ingredients…" opens.

import { setLibrary, shared } from './store.js';
import { callCommand } from './bridge.js';
import { $, COMMON_INGREDIENTS, LIST_LIMIT, el, fmt, titleCase } from './frame.js';
import { addIngredient, ingLabel } from './formulation.js';
import { openIngredientDialog } from './custom.js';

export async function loadLibrary() {
  const list = await callCommand('list_ingredients');
  setLibrary(
    list.map((ingredient) => ({
      ...ingredient,
      display: ingredient.custom ? ingredient.name : titleCase(ingredient.name),
      search: `${ingredient.name} ${ingredient.formula}`.toUpperCase(),
    })),
  );

  const select = $('category');
  const previous = select.options.length ? select.value : 'common';
  const categories = [...new Set(shared.library.map((ingredient) => ingredient.category))].sort();
  select.replaceChildren(
    el('option', { value: 'common' }, 'Common ingredients'),
    el('option', { value: '' }, 'All ingredients'),
    ...categories.map((category) => el('option', { value: category }, category)),
  );
  select.value = [...select.options].some((option) => option.value === previous) ? previous : 'common';
}

// The words of the search box: every one must occur in an entry's name or formula text.
function searchWords() {
  return $('search').value.trim().toUpperCase().split(/\s+/).filter(Boolean);
}

// The Common view shows the hobby list and the user's own ingredients; any search looks through all.
function inPickerView(entry, view, words) {
  if (view === 'common') return words.length > 0 || entry.custom || COMMON_INGREDIENTS.has(String(entry.name).trim());
  if (view === '') return true;
  return entry.category === view;
}

export function renderPicker() {
  const words = searchWords();
  const view = $('category').value;
  const hits = shared.library.filter((entry) => inPickerView(entry, view, words) && words.every((word) => entry.search.includes(word)));
  // The user's own first, then the hobby ingredients a search most likely means ("sorb" is sorbitol
  // before sorbitan esters), then the rest; each group in library order.
  const common = (entry) => !entry.custom && COMMON_INGREDIENTS.has(String(entry.name).trim());
  const ordered = [
    ...hits.filter((entry) => entry.custom),
    ...hits.filter(common),
    ...hits.filter((entry) => !entry.custom && !common(entry)),
  ];
  const entries = ordered.slice(0, LIST_LIMIT).map(pickerEntry);
  // One entry at a time takes part in Tab order; the arrow keys move between them.
  if (entries.length) entries[0].tabIndex = 0;
  $('ingredient-list').replaceChildren(...entries);

  let count;
  if (hits.length > LIST_LIMIT) count = `Showing ${LIST_LIMIT} of ${hits.length}. Type to narrow.`;
  else if (view === 'common' && words.length === 0) {
    count = `${hits.length} common ingredients. A search looks through all ${shared.library.length}.`;
  } else count = `${hits.length} ingredients`;
  $('ingredient-count').textContent = count;
}

// The formula, the density and the heat of formation, as the entry's second line and tooltip.
function ingredientMeta(entry) {
  const density = entry.density_g_cc > 0 ? `${fmt(entry.density_g_cc, 3)} g/cc` : 'no density';
  return `${entry.formula}  ·  ${density}  ·  ${fmt(entry.dhf_cal_g, 0)} cal/g`;
}

function pickerEntry(entry) {
  const name = ingLabel(entry.index);
  const meta = ingredientMeta(entry);
  const item = el(
    'li',
    {
      class: entry.custom ? 'custom' : '',
      title: `${meta}\nClick to add`,
      tabindex: '-1',
      'data-index': String(entry.index),
      onclick: () => addIngredient(entry.index),
    },
    el('span', { class: 'name' }, name),
    entry.custom ? el('span', { class: 'yours' }, ' (yours)') : null,
    el('span', { class: 'muted' }, meta),
  );
  if (entry.custom) {
    const edit = el(
      'button',
      {
        type: 'button',
        class: 'icon edit',
        title: 'Edit or delete this ingredient of your own',
        'aria-label': `Edit ${name}`,
        onclick: (event) => {
          event.stopPropagation();
          openIngredientDialog(entry);
        },
      },
      '✎',
    );
    item.prepend(edit);
  }
  return item;
}

// ---- Keyboard -------------------------------------------------------------------------------------

// The list's entries in order; `to` moves the focus (and the one Tab stop) to one of them.
function focusEntry(to) {
  const entries = [...document.querySelectorAll('#ingredient-list li')];
  if (!entries.length) return;
  const target = entries[Math.max(0, Math.min(entries.length - 1, to))];
  for (const entry of entries) entry.tabIndex = entry === target ? 0 : -1;
  target.focus();
  target.scrollIntoView({ block: 'nearest' });
}

function listKeys(event) {
  const entry = event.target.closest?.('#ingredient-list li');
  if (!entry) return;
  const entries = [...document.querySelectorAll('#ingredient-list li')];
  const at = entries.indexOf(entry);
  const onEntry = event.target === entry;
  if (event.key === 'ArrowDown') focusEntry(at + 1);
  else if (event.key === 'ArrowUp') {
    if (at === 0) $('search').focus();
    else focusEntry(at - 1);
  } else if (event.key === 'Home') focusEntry(0);
  else if (event.key === 'End') focusEntry(entries.length - 1);
  else if ((event.key === 'Enter' || event.key === ' ') && onEntry) addIngredient(Number(entry.dataset.index));
  else return;
  event.preventDefault();
}

// ---- The drawer of narrow windows -----------------------------------------------------------------

function pickerDrawerOpen() {
  return document.body.classList.contains('picker-open');
}

function openPickerDrawer() {
  document.body.classList.add('picker-open');
  $('search').focus();
}

// The focus leaves a drawer that closes for the button that opens it again.
function closePickerDrawer() {
  if (!pickerDrawerOpen()) return;
  const hadFocus = $('picker').contains(document.activeElement);
  document.body.classList.remove('picker-open');
  if (hadFocus) $('btn-picker-open').focus();
}

export function wirePicker() {
  $('search').addEventListener('input', renderPicker);
  $('search').addEventListener('keydown', (event) => {
    if (event.key !== 'ArrowDown') return;
    event.preventDefault();
    focusEntry(0);
  });
  $('category').addEventListener('change', renderPicker);
  $('ingredient-list').addEventListener('keydown', listKeys);

  $('btn-picker-open').addEventListener('click', openPickerDrawer);
  $('btn-picker-close').addEventListener('click', closePickerDrawer);
  // Escape and a press outside close the drawer; a dialog opened from it keeps it open.
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && pickerDrawerOpen() && !document.querySelector('dialog[open]')) closePickerDrawer();
  });
  document.addEventListener('pointerdown', (event) => {
    if (!pickerDrawerOpen() || document.querySelector('dialog[open]')) return;
    if (event.target.closest?.('#picker, #btn-picker-open')) return;
    closePickerDrawer();
  });
}
