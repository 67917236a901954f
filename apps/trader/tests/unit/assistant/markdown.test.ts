// @vitest-environment jsdom
// The sanitiser needs a standard DOM; happy-dom keeps attributes it removes.
import { describe, expect, it } from 'vitest'
import { renderMarkdown, splitMessage } from '@/assistant'

describe('renderMarkdown', () => {
  it('formats GitHub-flavoured Markdown and honours line breaks', () => {
    const html = renderMarkdown('**alcista**\nsegunda línea\n\n| a | b |\n|---|---|\n| 1 | 2 |')
    expect(html).toContain('<strong>alcista</strong><br>segunda línea')
    expect(html).toContain('<td>1</td>')
  })

  it.each([
    ['a script element', '<script>window.ran = 1</script>hola', '<script'],
    ['an image that runs script on error', '![x](nope.png)<img src=x onerror="window.ran=1">', '<img'],
    ['an event handler on allowed markup', '<b onclick="window.ran=1">b</b>', 'onclick'],
    ['an svg with a script', '<svg><script>window.ran=1</script><circle r="4"/></svg>', '<svg'],
    ['an iframe', '<iframe src="https://example.com"></iframe>', '<iframe'],
    ['a style that loads content', '<p style="background:url(https://example.com/t.png)">p</p>', 'style='],
    ['a form', '<form action="https://example.com"><button>go</button></form>', '<form'],
    // An id in the window's document would shadow the app's own elements and globals.
    ['an id on a paragraph', '<p id="app">p</p>', ' id='],
    ['an id on a heading', '<h2 id="chat-input-text">t</h2>', ' id='],
    ['an id on inline markup', 'a <b id="toasts">b</b> c', ' id='],
    ['an id on a table cell', '<table><tr><td id="x">1</td></tr></table>', ' id='],
    ['an id in upper case', '<span ID="Root">s</span>', ' id='],
  ])('removes %s', (_what, md, gone) => {
    const html = renderMarkdown(md)
    expect(html.toLowerCase()).not.toContain(gone)
    expect(html).not.toContain('window.ran')
  })

  it.each([
    ['a Markdown link', '[docs](https://example.com/a)', 'docs', 'https://example.com/a'],
    ['a raw anchor', '<a href="https://example.com/b" target="_blank">b</a>', 'b', 'https://example.com/b'],
    ['a bare address', 'ver https://example.com/c', 'https://example.com/c', null],
    ['a javascript: link', '[pulsa](javascript:alert(1))', 'pulsa', null],
  ])('makes %s inert, its address shown as text', (_what, md, text, address) => {
    const box = document.createElement('div')
    box.innerHTML = renderMarkdown(md)
    expect(box.querySelector('a')).toBeNull()
    expect(box.querySelector('.chat-link')?.textContent).toBe(text)
    expect(box.querySelector('.chat-link-address')?.textContent ?? null).toBe(address)
    expect(box.innerHTML).not.toContain('javascript:')
  })
})

describe('splitMessage', () => {
  it.each([
    ['plain text', 'hola', [{ kind: 'text', content: 'hola' }]],
    ['no part at all', '   ', [{ kind: 'text', content: '   ' }]],
    [
      'text, a named block and text',
      'Aquí:\n```python [bot.py]\nprint(1)\n```\nListo.',
      [
        { kind: 'text', content: 'Aquí:' },
        { kind: 'code', content: 'print(1)', language: 'python', filename: 'bot.py' },
        { kind: 'text', content: 'Listo.' },
      ],
    ],
    ['a block without a language is TypeScript', '```\nconst a = 1\n```', [{ kind: 'code', content: 'const a = 1', language: 'typescript' }]],
    [
      'two blocks back to back',
      '```js\na()\n``````json\n{}\n```',
      [
        { kind: 'code', content: 'a()', language: 'js' },
        { kind: 'code', content: '{}', language: 'json' },
      ],
    ],
    ['an unclosed fence stays text', 'mira ```ts\nconst a', [{ kind: 'text', content: 'mira ```ts\nconst a' }]],
  ])('%s', (_what, message, parts) => {
    expect(splitMessage(message)).toEqual(parts)
  })
})
