// Refuses `as` (and `<T>x`) on a command's answer. The answer already has the type printed from the
// back end's declarations; a cast would hide the day the two part. An answer is a call of a function
// imported from lib/api or lib/invoke, awaited or not, anything chained on it with .then/.catch/
// .finally, Promise.all/allSettled over such calls, and a name bound to one of these (a `.then`
// callback's parameter, or a variable set from it).
const ANSWER_MODULE = /(^|\/)(api|invoke)$/;
const CHAIN = new Set(['then', 'catch', 'finally']);

function importedAnswerFunctions(program) {
  const names = new Set();
  const namespaces = new Set();
  for (const statement of program.body) {
    if (statement.type !== 'ImportDeclaration' || !ANSWER_MODULE.test(statement.source.value)) continue;
    for (const s of statement.specifiers) {
      if (s.type === 'ImportNamespaceSpecifier') namespaces.add(s.local.name);
      else names.add(s.local.name);
    }
  }
  return { names, namespaces };
}

export default {
  meta: {
    type: 'problem',
    docs: { description: 'A command answer is never cast: its type comes from commands.gen.ts.' },
    schema: [],
    messages: { cast: 'A command answer is never cast: use its generated type, or check the value.' },
  },
  create(context) {
    let imported = { names: new Set(), namespaces: new Set() };

    const isAnswerFunction = (callee) =>
      (callee.type === 'Identifier' && imported.names.has(callee.name)) ||
      (callee.type === 'MemberExpression' && callee.object.type === 'Identifier' && imported.namespaces.has(callee.object.name));

    function isAnswerCall(node) {
      if (node.type !== 'CallExpression') return false;
      const callee = node.callee;
      if (isAnswerFunction(callee)) return true;
      if (callee.type !== 'MemberExpression' || callee.property.type !== 'Identifier') return false;
      if (CHAIN.has(callee.property.name)) return isAnswer(callee.object);
      const all = callee.object.type === 'Identifier' && callee.object.name === 'Promise';
      if (all && (callee.property.name === 'all' || callee.property.name === 'allSettled')) {
        const list = node.arguments[0];
        return list?.type === 'ArrayExpression' && list.elements.some((e) => e && isAnswer(e));
      }
      return false;
    }

    // The function whose parameter `node` is: the first callback of `.then` on an answer.
    function isAnswerCallback(fn) {
      const call = fn.parent;
      if (call?.type !== 'CallExpression' || call.arguments[0] !== fn) return false;
      const callee = call.callee;
      return callee.type === 'MemberExpression' && callee.property.type === 'Identifier' && callee.property.name === 'then' && isAnswer(callee.object);
    }

    function isAnswerName(node) {
      const variable = context.sourceCode.getScope(node).references.find((r) => r.identifier === node)?.resolved;
      const def = variable?.defs[0];
      if (!def) return false;
      if (def.type === 'Parameter')
        return def.node.params[0] !== undefined && def.node.params.indexOf(topPattern(def.name)) === 0 && isAnswerCallback(def.node);
      if (def.type === 'Variable') return def.node.init != null && isAnswer(def.node.init);
      return false;
    }

    function isAnswer(node) {
      switch (node.type) {
        case 'AwaitExpression':
          return isAnswer(node.argument);
        case 'ChainExpression':
          return isAnswer(node.expression);
        case 'LogicalExpression':
          return isAnswer(node.left);
        case 'CallExpression':
          return isAnswerCall(node);
        case 'Identifier':
          return isAnswerName(node);
        default:
          return false;
      }
    }

    function check(node) {
      const annotation = node.typeAnnotation;
      const asConst = annotation.type === 'TSTypeReference' && annotation.typeName.type === 'Identifier' && annotation.typeName.name === 'const';
      if (!asConst && isAnswer(node.expression)) context.report({ node, messageId: 'cast' });
    }

    return {
      Program(program) {
        imported = importedAnswerFunctions(program);
      },
      TSAsExpression: check,
      TSTypeAssertion: check,
    };
  },
};

// The parameter a bound name belongs to: itself, or the pattern (`[a, b]`, `{ a }`) holding it.
function topPattern(name) {
  let node = name;
  while (
    node.parent &&
    (node.parent.type === 'ArrayPattern' || node.parent.type === 'ObjectPattern' || node.parent.type === 'Property' || node.parent.type === 'AssignmentPattern')
  )
    node = node.parent;
  return node;
}
