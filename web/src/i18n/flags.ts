import al from 'flag-icons/flags/4x3/al.svg';
import ar from 'flag-icons/flags/4x3/ar.svg';
import bg from 'flag-icons/flags/4x3/bg.svg';
import br from 'flag-icons/flags/4x3/br.svg';
import cz from 'flag-icons/flags/4x3/cz.svg';
import de from 'flag-icons/flags/4x3/de.svg';
import fr from 'flag-icons/flags/4x3/fr.svg';
import gb from 'flag-icons/flags/4x3/gb.svg';
import hu from 'flag-icons/flags/4x3/hu.svg';
import it from 'flag-icons/flags/4x3/it.svg';
import nl from 'flag-icons/flags/4x3/nl.svg';
import pl from 'flag-icons/flags/4x3/pl.svg';
import pt from 'flag-icons/flags/4x3/pt.svg';
import ro from 'flag-icons/flags/4x3/ro.svg';
import tr from 'flag-icons/flags/4x3/tr.svg';

// Spain's civil flag, without the coat of arms the flag set draws: at 20 px
// the arms are only noise.
const spanishFlag =
  '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 640 480">' +
  '<path fill="#aa151b" d="M0 0h640v480H0z"/><path fill="#f1bf00" d="M0 120h640v240H0z"/></svg>';
const es = `data:image/svg+xml,${encodeURIComponent(spanishFlag)}`;

// Flags filed under the lower-cased language code. The build inlines the
// small images into the script; Portugal and Brazil are large enough to be
// separate assets.
export const flagImages: Readonly<Record<string, string>> = {
  en: gb,
  de,
  tr,
  fr,
  it,
  nl,
  hu,
  es,
  pt,
  pl,
  ro,
  bg,
  cs: cz,
  'pt-br': br,
  'es-ar': ar,
  sq: al,
};
