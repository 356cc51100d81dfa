// Answers for the start-up commands whose native side is not the subject of a test, so the page can
// finish its start-up whatever the build holds. A test that is about one of them leaves it out.
export const STARTED = Object.freeze({
  list_ingredients: [
    { index: 0, name: 'AMMONIUM PERCHLORATE (AP)', category: 'Oxidizer', formula: 'N1 H4 Cl1 O4', custom: false },
    { index: 1, name: 'R45 HTPB (UTC)', category: 'Binder', formula: 'C7.3 H10.9 O0.1', custom: false },
    { index: 1000000, name: 'My <b>binder</b>', category: 'Binder', formula: 'C1 H2', custom: true },
  ],
  list_propellants: [
    {
      name: 'KNSU 65/35',
      family: 'Sugar',
      description: 'Potassium nitrate and sucrose.',
      source: 'a reference site',
      chamber_psi: 1000,
      items: [
        { index: 0, name: 'POTASSIUM NITRATE', percent: 65 },
        { index: 1, name: 'SUCROSE (TABLE SUGAR)', percent: 35 },
      ],
    },
  ],
  check_update: null,
  quit_app: null,
});

// The start-up answers less the named commands.
export function startedExcept(...names) {
  return Object.fromEntries(Object.entries(STARTED).filter(([name]) => !names.includes(name)));
}

// The visible view's name.
export function shownView(page) {
  return page.evaluate(() => currentView());
}
