// The page state several views share: the ingredient library, the recipe, the reference and saved
// propellants, the last result and its hazard flags, the prices and the unit system. Views read it as
// `shared.recipe`, `shared.lastResult`, …; each piece changes only through its setter here, which
// tells the views that subscribed with onChange. A view's own state stays in the view's module.

let library = []; // every ingredient as last loaded, built-in then custom, each with `display` and `search`
let byId = new Map(); // ingredient id -> library entry
let byDisplay = new Map(); // display name -> library entry
let recipe = []; // the Formulation recipe lines {index, grams}
let presets = []; // the reference formulations, each with a `search` text
let myProps = []; // the recipes kept in My propellants
let lastResult = null; // the most recent successful solve, or null
let hazards = []; // the current hazard flags
// The Batch Sheet's prices; start-up fills them from get_prices.
let prices = { unit: 'kg', currency: '$', per_kg: {} };
let unitSystem = 'imperial'; // everything native works in psi and ft/s; the page converts for display

export const shared = Object.freeze({
  get library() {
    return library;
  },
  get byId() {
    return byId;
  },
  get byDisplay() {
    return byDisplay;
  },
  get recipe() {
    return recipe;
  },
  get presets() {
    return presets;
  },
  get myProps() {
    return myProps;
  },
  get lastResult() {
    return lastResult;
  },
  get hazards() {
    return hazards;
  },
  get prices() {
    return prices;
  },
  get unitSystem() {
    return unitSystem;
  },
});

// ---- Change events ----------------------------------------------------------------------------------

// Piece name ('library', 'recipe', 'presets', 'myProps', 'lastResult', 'hazards', 'prices', 'units') ->
// the handlers, in the order they subscribed.
const listeners = new Map();

// Calls handler(value, previous) after every change of the piece; answers a function that unsubscribes.
export function onChange(piece, handler) {
  if (!listeners.has(piece)) listeners.set(piece, []);
  listeners.get(piece).push(handler);
  return () => {
    const handlers = listeners.get(piece);
    handlers.splice(handlers.indexOf(handler), 1);
  };
}

function announce(piece, value, previous) {
  for (const handler of [...(listeners.get(piece) ?? [])]) handler(value, previous);
}

// ---- Setters ----------------------------------------------------------------------------------------

export function setLibrary(list) {
  const previous = library;
  library = list;
  byId = new Map(library.map((ingredient) => [ingredient.index, ingredient]));
  byDisplay = new Map(library.map((ingredient) => [ingredient.display, ingredient]));
  announce('library', library, previous);
}

export function setRecipe(lines) {
  const previous = recipe;
  recipe = lines;
  announce('recipe', recipe, previous);
}

// Edits of the recipe's lines in place; the lines themselves ({index, grams}) are edited by the views.
export function addRecipeLine(line) {
  recipe.push(line);
  announce('recipe', recipe, recipe);
}

export function removeRecipeLines(unwanted) {
  for (let at = recipe.length - 1; at >= 0; at--) {
    if (unwanted(recipe[at])) recipe.splice(at, 1);
  }
  announce('recipe', recipe, recipe);
}

export function setPresets(list) {
  const previous = presets;
  presets = list;
  announce('presets', presets, previous);
}

export function setMyProps(list) {
  const previous = myProps;
  myProps = list;
  announce('myProps', myProps, previous);
}

export function setLastResult(result) {
  const previous = lastResult;
  lastResult = result;
  announce('lastResult', lastResult, previous);
}

export function setHazards(list) {
  const previous = hazards;
  hazards = list;
  announce('hazards', hazards, previous);
}

export function setPrices(next) {
  const previous = prices;
  prices = next;
  announce('prices', prices, previous);
}

// 'si' or 'imperial'; the views that show units redraw on the 'units' event.
export function setUnits(next) {
  const previous = unitSystem;
  unitSystem = next;
  announce('units', unitSystem, previous);
}
