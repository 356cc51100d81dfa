// The ingredient picker: the library as every view reads it, and the list beside the recipe with its
// search and category choice. A click adds the ingredient to the recipe (addIngredient, formulation.js).

async function loadLibrary() {
  const list = await callCommand('list_ingredients');
  library = list.map((ingredient) => ({
    ...ingredient,
    display: ingredient.custom ? ingredient.name : titleCase(ingredient.name),
    search: `${ingredient.name} ${ingredient.formula}`.toUpperCase(),
  }));
  byId = new Map(library.map((ingredient) => [ingredient.index, ingredient]));
  byDisplay = new Map(library.map((ingredient) => [ingredient.display, ingredient]));

  const select = $('category');
  const previous = select.options.length ? select.value : 'common';
  const categories = [...new Set(library.map((ingredient) => ingredient.category))].sort();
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

function renderPicker() {
  const words = searchWords();
  const view = $('category').value;
  const hits = library.filter((entry) => inPickerView(entry, view, words) && words.every((word) => entry.search.includes(word)));
  const ordered = [...hits.filter((entry) => entry.custom), ...hits.filter((entry) => !entry.custom)];
  $('ingredient-list').replaceChildren(...ordered.slice(0, LIST_LIMIT).map(pickerEntry));

  let count;
  if (hits.length > LIST_LIMIT) count = `Showing ${LIST_LIMIT} of ${hits.length}. Type to narrow.`;
  else if (view === 'common' && words.length === 0) {
    count = `${hits.length} common ingredients. A search looks through all ${library.length}.`;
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
      onclick: () => addIngredient(entry.index),
    },
    el('span', { class: 'name' }, name),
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
