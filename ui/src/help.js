// The way into the Help view: every "?" link and every contents entry opens a section by its id.

function showHelp(id) {
  const section = id ? document.getElementById(id) : null;
  if (!section) return;
  // A jump into a section the search has hidden clears the search, so everything shows again.
  if (section.hidden || section.closest('.help-chapter')?.hidden) {
    const search = $('help-search');
    if (search) search.value = '';
    callView('filterHelp');
  }
  showView('help');
  section.scrollIntoView({ block: 'start' });
  // Removing the class and laying the section out again restarts a highlight that is still running.
  section.classList.remove('help-flash');
  void section.offsetWidth;
  section.classList.add('help-flash');
}

function wireHelpLinks() {
  document.addEventListener('click', (event) => {
    const link = event.target.closest?.('a.help-link, #help-contents a');
    if (!link) return;
    event.preventDefault();
    showHelp((link.getAttribute('href') ?? '').replace(/^#/, ''));
  });
}
