// The page's application script: every module of the page, in the order their top-level code runs.
// The build bundles this file and everything it imports into the one script the page loads.

import * as frameModule from './frame.js';
import * as helpModule from './help.js';
import * as namesModule from './names.js';
import * as readingsModule from './readings.js';
import * as resultsModule from './results.js';
import * as formulationModule from './formulation.js';
import * as pickerModule from './picker.js';
import * as customModule from './custom.js';
import * as updateModule from './update.js';
import * as hazardsModule from './hazards.js';
import * as propertiesModule from './properties.js';
import * as estimatorsModule from './estimators.js';
import * as methodsModule from './methods.js';
import * as fieldhelpModule from './fieldhelp.js';
import * as studiesModule from './studies.js';
import * as burnModule from './burn.js';
import * as lawsModule from './laws.js';
import * as compositionModule from './composition.js';
import * as brakelModule from './brakel.js';
import * as compareModule from './compare.js';
import * as recipeModule from './recipe.js';
import * as exportModule from './export.js';
import * as burnsimModule from './burnsim.js';
import * as openmotorModule from './openmotor.js';
import * as libraryModule from './library.js';
import * as batchModule from './batch.js';
import * as gradesModule from './grades.js';
import * as cureModule from './cure.js';
import * as batchlogModule from './batchlog.js';
import * as erosiveModule from './erosive.js';
import * as inboxModule from './inbox.js';
import * as linksModule from './links.js';
import * as startupModule from './startup.js';
import { $, currentView, registerViews, showView } from './frame.js';
import { shared } from './store.js';
import { addIngredient, runSolve } from './formulation.js';
import { fromRecipe } from './recipe.js';
import { fromErosive } from './erosive.js';
import { forgetRegistry, fromMethods } from './methods.js';

// Hooks that callView reaches by name: whatever a module exports.
registerViews([
  frameModule,
  helpModule,
  namesModule,
  readingsModule,
  resultsModule,
  formulationModule,
  pickerModule,
  customModule,
  updateModule,
  hazardsModule,
  propertiesModule,
  estimatorsModule,
  methodsModule,
  fieldhelpModule,
  studiesModule,
  burnModule,
  lawsModule,
  compositionModule,
  brakelModule,
  compareModule,
  recipeModule,
  exportModule,
  burnsimModule,
  openmotorModule,
  libraryModule,
  batchModule,
  gradesModule,
  cureModule,
  batchlogModule,
  erosiveModule,
  inboxModule,
  linksModule,
  startupModule,
]);

// The names the window's own tests reach in the running page (they run script in the real web view).
// Functions are handed out as they are; state is read through getters, and the method registry's
// answer may be cleared so the page reads the registry again.
const WINDOW_FUNCTIONS = { $, showView, currentView, addIngredient, runSolve };
const WINDOW_STATE = {
  library: () => shared.library,
  recipe: () => shared.recipe,
  recipeId: () => fromRecipe.recipeId,
  ebModel: () => fromErosive.ebModel,
};
for (const [name, fn] of Object.entries(WINDOW_FUNCTIONS)) {
  Object.defineProperty(window, name, { value: fn, configurable: true, writable: true });
}
for (const [name, get] of Object.entries(WINDOW_STATE)) Object.defineProperty(window, name, { get, configurable: true });
Object.defineProperty(window, 'registryState', {
  get: () => fromMethods.registryState,
  set: (value) => {
    if (value === null) forgetRegistry();
  },
  configurable: true,
});
