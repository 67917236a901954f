const symbols: Record<string, string> = {
  command: '⌘',
  shift: '⇧',
  option: '⌥',
  alt: '⌥',
  ctrl: '⌃',
  control: '⌃',
  enter: '↵',
  return: '↵',
  delete: '⌫',
  backspace: '⌫',
  space: 'Space',
  windows: '⊞',
  escape: '⎋',
  tab: '⇥',
  capslock: '⇪',
  up: '↑',
  down: '↓',
  left: '←',
  right: '→',
  pageup: '⇞',
  pagedown: '⇟',
  home: '↖',
  end: '↘',
  fn: 'fn',
}

/** The key cap symbol of a key name; unknown names show as given. */
export function kbdSymbol(key: string): string {
  return symbols[key.toLowerCase()] ?? key
}
