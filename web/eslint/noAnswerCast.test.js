// The cases the answer-cast rule must refuse and those it must let pass.
import { RuleTester } from 'eslint';
import tseslint from 'typescript-eslint';
import { describe, it } from 'vitest';

import noAnswerCast from './noAnswerCast.js';

RuleTester.describe = describe;
RuleTester.it = it;
RuleTester.itOnly = it.only;

const tester = new RuleTester({ languageOptions: { parser: tseslint.parser } });
const api = "import { getUsers, getSystemAlerts } from '../../lib/api';\nimport * as commands from '../../lib/invoke';\n";
const refused = (code) => ({ code: api + code, errors: [{ messageId: 'cast' }] });

tester.run('no-answer-cast', noAnswerCast, {
  valid: [
    api + 'const a = await getUsers();',
    api + "const k = 'x' as const;",
    api + 'getUsers().then((list) => list.map((u) => u.id as string));',
    api + 'getUsers().then((list) => list, (e) => e as Error);',
    "import { getUsers } from './elsewhere';\nconst a = (await getUsers()) as X;",
    api + 'const v: unknown = JSON.parse(s);\nconst w = v as X;',
  ],
  invalid: [
    refused('const a = (await getUsers()) as X[];'),
    refused('const a = <X[]>(await getUsers());'),
    refused('const p = getUsers() as Promise<X[]>;'),
    refused('getSystemAlerts(b).then((list) => set(list as X[]));'),
    refused('getUsers().then(() => getSystemAlerts(b)).then((list) => list as X[]);'),
    refused('Promise.all([getUsers(), getSystemAlerts(b)]).then(([u, a]) => set(a as X[]));'),
    refused('const [u] = await Promise.all([getUsers()]);\nconst x = u as X;'),
    refused('const list = await getUsers();\nconst x = (list ?? []) as X[];'),
    refused("const x = (await commands.invoke('get_users', {})) as X;"),
  ],
});
