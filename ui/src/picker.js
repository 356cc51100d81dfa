// The ingredient library as the picker and every other view read it.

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
