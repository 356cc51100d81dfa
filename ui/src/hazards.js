// Hazard flags: the banner at the top of the Formulation page's Results card and the list at the top
// of the Batch Sheet, where they print. The flags are advisory: a check that fails shows none and
// says nothing.

import { onChange, setHazards, shared } from './store.js';
import { callCommand } from './bridge.js';
import { $, el } from './frame.js';
import { helpLink } from './help.js';
import { fmtText } from './names.js';
import { currentSolveSeq } from './formulation.js';

const HAZARD_FOOT =
  'Flags cover a short list of well-known hazards. A recipe with no flag has not been shown to be safe. ';

// Asks for the flags of one solve's lines; `chamberT` is the solve's chamber temperature in K, or
// null after a failed solve, which still leaves the flags of the composition.
export async function updateHazards(items, chamberT, seq) {
  let answer;
  try {
    answer = await callCommand('check_hazards', { items, chamberTK: chamberT });
  } catch {
    answer = [];
  }
  if (seq !== currentSolveSeq()) return;
  setHazards(Array.isArray(answer) ? answer : []);
}

// Drawn whenever the flags change.
onChange('hazards', () => renderHazards());

export function renderHazards() {
  fillHazardPlace($('hazards'), hazardNodes(true, true));
  fillHazardPlace($('batch-hazards'), hazardNodes(false, false));
}

function fillHazardPlace(place, nodes) {
  if (!place) return;
  place.replaceChildren(...nodes);
  place.hidden = shared.hazards.length === 0;
}

// The elements of one place. In the banner a flag below Danger folds away behind its title; on the
// Batch Sheet every flag is open, so all of it prints.
function hazardNodes(withFoot, banner) {
  const names = shared.recipe.filter((line) => shared.byId.has(line.index)).map((line) => shared.byId.get(line.index).name);
  const shown = (text) => fmtText(text, names);
  const nodes = shared.hazards.map((hazard) => {
    const severity = String(hazard.severity);
    const kind = `hz ${severity.toLowerCase()}`;
    const label = el('span', { class: 'lvl' }, severity);
    const title = el('b', {}, shown(hazard.title));
    const detail = el('div', { class: 'hz-detail' }, shown(hazard.detail));
    if (banner && severity !== 'Danger') {
      return el('details', { class: kind }, el('summary', {}, label, ' ', title), detail);
    }
    return el('div', { class: kind }, label, ' ', title, detail);
  });
  if (withFoot && nodes.length > 0) {
    const link = helpLink('help-hazards');
    link.title = 'Help on hazard flags';
    nodes.push(el('div', { class: 'foot' }, HAZARD_FOOT, link));
  }
  return nodes;
}
