import type { NewsItem } from './feed';

// Built-in articles shown until a feed has been accepted. Their pictures are
// drawn inline so they need no network and pass the page's image policy.

interface SampleLook {
  from: string;
  to: string;
  motif: string;
  subtitle: string;
  footer: string;
  accent: string;
}

const font = 'Segoe UI,Arial,sans-serif';

function drawing(title: string, look: SampleLook): string {
  // Plain ASCII throughout (the middle dots are character references), so the
  // document encodes to Base64 directly.
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" width="1600" height="900" viewBox="0 0 1600 900">` +
    `<defs><linearGradient id="bg" x1="0" y1="0" x2="1" y2="1">` +
    `<stop offset="0" stop-color="${look.from}"/><stop offset="1" stop-color="${look.to}"/>` +
    `</linearGradient></defs>` +
    `<rect width="1600" height="900" fill="url(#bg)"/>` +
    look.motif +
    `<g font-family="${font}" fill="#eef6ff">` +
    `<text x="96" y="120" font-size="20" letter-spacing="5" font-weight="600">MARAVELVORLEN</text>` +
    `<rect x="96" y="300" width="190" height="40" rx="20" fill="none" stroke="#eef6ff" stroke-opacity=".55"/>` +
    `<text x="191" y="326" font-size="16" letter-spacing="2" text-anchor="middle">SAMPLE NEWS</text>` +
    `<text x="92" y="450" font-size="86" font-weight="650">${title}.</text>` +
    `<text x="96" y="510" font-size="26" fill-opacity=".82">${look.subtitle}</text>` +
    `<rect x="96" y="552" width="84" height="4" rx="2" fill="${look.accent}"/>` +
    `<text x="96" y="800" font-size="17" letter-spacing="3" fill-opacity=".7">${look.footer}</text>` +
    `</g></svg>`;
  return `data:image/svg+xml;base64,${btoa(svg)}`;
}

const stars = [
  [620, 140, 2],
  [760, 90, 1.5],
  [910, 210, 2.5],
  [1040, 120, 1.5],
  [1180, 70, 2],
  [1420, 150, 1.5],
  [1500, 720, 2],
]
  .map(([x, y, r]) => `<circle cx="${x}" cy="${y}" r="${r}" fill="#dcefff"/>`)
  .join('');

const planet =
  `<rect width="900" height="900" fill="#020812" fill-opacity=".45"/>` +
  stars +
  `<g transform="translate(1230 470)">` +
  `<circle r="190" fill="#1b5f86"/><circle r="190" fill="#031020" fill-opacity=".35" transform="translate(50 40)"/>` +
  `<ellipse rx="330" ry="70" fill="none" stroke="#9fd8ff" stroke-opacity=".5" stroke-width="4" transform="rotate(-18)"/>` +
  `<ellipse rx="390" ry="92" fill="none" stroke="#9fd8ff" stroke-opacity=".25" stroke-width="2" transform="rotate(-18)"/>` +
  `</g>`;

const nodes = [
  [1020, 260],
  [1180, 200],
  [1320, 330],
  [1250, 500],
  [1080, 450],
];
const constellation =
  `<defs><radialGradient id="glow"><stop offset="0" stop-color="#8a6bff" stop-opacity=".55"/>` +
  `<stop offset="1" stop-color="#8a6bff" stop-opacity="0"/></radialGradient></defs>` +
  `<circle cx="1180" cy="380" r="420" fill="url(#glow)"/>` +
  `<circle cx="1180" cy="380" r="260" fill="none" stroke="#c8c0ff" stroke-opacity=".12" stroke-width="2"/>` +
  `<circle cx="1180" cy="380" r="340" fill="none" stroke="#c8c0ff" stroke-opacity=".08" stroke-width="2"/>` +
  `<polyline points="${[...nodes, nodes[0]!].map(([x, y]) => `${x},${y}`).join(' ')}" fill="none" stroke="#d9d2ff" stroke-opacity=".6" stroke-width="2"/>` +
  nodes.map(([x, y]) => `<circle cx="${x}" cy="${y}" r="9" fill="#efeaff"/>`).join('');

const squares =
  `<polygon points="760,900 980,0 1120,0 900,900" fill="#bff4ff" fill-opacity=".07"/>` +
  `<g transform="translate(1220 450) rotate(-20)" fill="none" stroke="#8ff0e6">` +
  `<rect x="-230" y="-230" width="460" height="460" rx="40" stroke-opacity=".25" stroke-width="3"/>` +
  `<rect x="-160" y="-160" width="320" height="320" rx="30" stroke-opacity=".4" stroke-width="3"/>` +
  `<rect x="-90" y="-90" width="180" height="180" rx="20" stroke-opacity=".6" stroke-width="3"/>` +
  `<path d="M-30 0H30M0 -30V30" stroke-opacity=".9" stroke-width="5" stroke-linecap="round"/>` +
  `</g>`;

export const sampleNewsItems: readonly NewsItem[] = Object.freeze([
  {
    id: 'sample-vorlen',
    title: 'Beyond the vorlen',
    body:
      'This is a sample news article for the MaravelVorlen launcher.\n\n' +
      'Replace this image and article with an announcement from your game. The image uses a 16:9 format, and selecting it opens the full story here.',
    image: drawing('Beyond the vorlen', {
      from: '#071221',
      to: '#0d3750',
      motif: planet,
      subtitle: 'A space for your next announcement.',
      footer: 'EXPLORE &#183; DISCOVER &#183; PLAY',
      accent: '#5cc8ff',
    }),
  },
  {
    id: 'sample-community',
    title: 'Better together',
    body:
      'This is a sample community article.\n\n' +
      'Use this space for community highlights, events, or a message from the team. This sample does not announce a real event.',
    image: drawing('Better together', {
      from: '#101125',
      to: '#353368',
      motif: constellation,
      subtitle: 'Your community, in the spotlight.',
      footer: 'CONNECT &#183; SHARE &#183; BELONG',
      accent: '#a894ff',
    }),
  },
  {
    id: 'sample-update',
    title: "What's next",
    body:
      'This is a sample update article.\n\n' +
      'Share the details of your next release here. News can be published independently of game and launcher updates once the online feed is connected.',
    image: drawing('What&#39;s next', {
      from: '#071c25',
      to: '#134b50',
      motif: squares,
      subtitle: 'A closer look at your latest update.',
      footer: 'UPDATES &#183; EVENTS &#183; ANNOUNCEMENTS',
      accent: '#6fe6d6',
    }),
  },
]);
